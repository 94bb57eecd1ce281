#pragma once
// How vlq shows a reply: an XML reply on standard output, an error text on standard error.
#include <ostream>
#include <string>
#include <string_view>

#include "cli/Context.h"
#include "cli/OutputEncoding.h"
#include "dvk/Variant.h"
#include "text/Utf.h"

namespace dvk::cli {

// An error text is a reply that is not empty and does not start with '<', as the client tells them.
bool isErrorReply(const Variant& reply);
// The reply's text, nothing added. UTF-8 output of a UTF-16 reply skips the code page, so a
// character 1253 lacks is still shown; ANSI output is what the client would see.
void writeReply(std::ostream& out, const Variant& reply, OutputEncoding encoding);
// An error text goes to standard error in UTF-8 with a line break, after "CODE: " when the
// server gave the refusal a code (refusalExitCode(code)); an XML reply to standard output as
// writeReply (ExitOk).
int printReply(Context& ctx, const Variant& reply, OutputEncoding encoding, std::string_view code = {});
// For subcommands that read the reply themselves: the error text as printReply shows it.
int printErrorReply(Context& ctx, const Variant& reply, std::string_view code = {});

// The same for a reply that came as UTF-8 text, bytes as printReply with utf8 output prints
// the same reply in UTF-16: valid UTF-8 as it is, ill-formed sequences as U+FFFD.
void writeUtf8Reply(std::ostream& out, std::string_view utf8);
int printUtf8ErrorReply(Context& ctx, std::string_view utf8, std::string_view code = {});

// A UTF-8 reply printed as its pieces come, the same bytes as printing it whole: a packet
// goes to standard output piece by piece, a text that is no packet (an error text) is
// gathered and goes to standard error.
class Utf8ReplyPrinter {
public:
    explicit Utf8ReplyPrinter(Context& ctx) : ctx_(ctx) {}
    void take(std::string_view piece);
    // ExitOk after a packet or an empty reply, refusalExitCode(code) after an error text.
    int finish(std::string_view code = {});
    // The error text taken so far; empty when the reply is none.
    const std::string& errorText() const { return errorText_; }

private:
    enum class Kind { Unknown, Packet, ErrorText };
    Context& ctx_;
    Kind kind_ = Kind::Unknown;
    text::Utf8Pieces packet_;
    std::string errorText_;
};

}  // namespace dvk::cli
