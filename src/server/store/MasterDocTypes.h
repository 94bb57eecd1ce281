#pragma once
// The document types a company gets with its first series of each kind, the same on every store.
#include "server/store/BusinessTables.h"

namespace velquora::store {

struct DocTypeDefault {
    const char* code;
    const char* description;
    int tnaCode;
};
inline constexpr DocTypeDefault kSalesDocType{"ΤΠ", "Τιμολόγιο Πώλησης", kSalesTypeCode};
inline constexpr DocTypeDefault kReturnDocType{"ΠΤ", "Πιστωτικό Τιμολόγιο", 8};

}  // namespace velquora::store
