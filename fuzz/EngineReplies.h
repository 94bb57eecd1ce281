#pragma once
// What every reply of the engine must be, whatever the request.
#include <string>
#include <string_view>
#include <vector>

namespace dvk::fuzz {

// Not empty, valid UTF-8, and either well-formed XML (starts with '<') or an error text that
// names the client's mistake: an input never makes the server fail on its own account.
void checkReplyText(std::string_view reply);

// None of secrets in the reply, unless the request itself carried it.
void checkNoSecret(std::string_view reply, std::string_view request, const std::vector<std::string>& secrets);

// A password is never shown back, unless the request holds its text somewhere else too
// (then an echo of that other place is fair).
void checkPasswordHidden(std::string_view reply, std::string_view password, std::string_view request,
                         const std::vector<std::string>& otherValues);

}  // namespace dvk::fuzz
