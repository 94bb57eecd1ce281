#pragma once
// vlq exec's password for a command document whose AUTHDATA leaves it out: the password comes
// the way vlq query takes it (--password-file, VLQ_PASSWORD, a kept session, a prompt), never
// from a file that would have to hold it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text/CodePage.h"

namespace dvk::cli {

// Where the password goes into a document: the AUTHDATA start tag that has a USER and no
// PASSWORD attribute.
struct PasswordGap {
    text::AnsiString user;  // USER, references replaced, in the code page
    std::size_t at = 0;     // where ` PASSWORD="..."` goes: just after the USER value's quote
    bool utf8 = false;      // the document is UTF-8 (else Windows-1253), as the server reads it
};

// nullopt when the document has no such AUTHDATA (it carries its password, or no USER).
std::optional<PasswordGap> passwordGap(std::string_view document);

// The document with the password put in at the gap, every other byte as it was.
std::string withPassword(std::string_view document, const PasswordGap& gap, const text::AnsiString& password);

}  // namespace dvk::cli
