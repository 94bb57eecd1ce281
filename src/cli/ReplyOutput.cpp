#include "cli/ReplyOutput.h"

#include <string>

#include "channel/Replies.h"
#include "cli/Subcommand.h"
#include "text/Utf.h"

namespace dvk::cli {

bool isErrorReply(const Variant& reply)
{
    // Only the first character decides; a packet of megabytes need not be converted for it.
    // '<' is the same in every form, and so is an empty text.
    if (reply.kind() == Variant::Kind::WideString) {
        const std::u16string& wide = reply.wideValue();
        return !wide.empty() && wide.front() != u'<';
    }
    const std::string text = channel::replyToText(reply);
    return !text.empty() && text.front() != '<';
}

void writeReply(std::ostream& out, const Variant& reply, OutputEncoding encoding)
{
    if (encoding == OutputEncoding::Utf8 && reply.kind() == Variant::Kind::WideString) {
        out << text::utf16ToUtf8(reply.wideValue());
        out.flush();
        return;
    }
    if (encoding == OutputEncoding::Ansi) {
        // The bytes are Windows-1253 now: the declaration says so, or XML tools misread them.
        writeAnsiText(out, withAnsiDeclaration(channel::replyToText(reply)), encoding);
        return;
    }
    writeAnsiText(out, channel::replyToText(reply), encoding);
}

int printErrorReply(Context& ctx, const Variant& reply, std::string_view code)
{
    if (!code.empty()) ctx.err << code << ": ";
    writeReply(ctx.err, reply, OutputEncoding::Utf8);
    ctx.err << '\n';
    return refusalExitCode(code);
}

int printReply(Context& ctx, const Variant& reply, OutputEncoding encoding, std::string_view code)
{
    if (isErrorReply(reply)) return printErrorReply(ctx, reply, code);
    writeReply(ctx.out, reply, encoding);
    return ExitOk;
}

namespace {

void writeUtf8Part(std::ostream& out, std::string_view utf8)
{
    // Valid UTF-8 comes back from UTF-16 unchanged: megabytes need no round trip for that.
    if (text::isValidUtf8(utf8))
        out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    else
        out << text::utf16ToUtf8(text::utf8ToUtf16(utf8));
}

}  // namespace

void writeUtf8Reply(std::ostream& out, std::string_view utf8)
{
    writeUtf8Part(out, utf8);
    out.flush();
}

int printUtf8ErrorReply(Context& ctx, std::string_view utf8, std::string_view code)
{
    if (!code.empty()) ctx.err << code << ": ";
    writeUtf8Reply(ctx.err, utf8);
    ctx.err << '\n';
    return refusalExitCode(code);
}

void Utf8ReplyPrinter::take(std::string_view piece)
{
    if (piece.empty()) return;
    // '<' is one byte in UTF-8, and an ill-formed first byte is no '<' in UTF-16 either.
    if (kind_ == Kind::Unknown) kind_ = piece.front() == '<' ? Kind::Packet : Kind::ErrorText;
    if (kind_ == Kind::ErrorText) {
        errorText_.append(piece);
        return;
    }
    // Converted parts end between characters, so each converts as it would within the whole.
    packet_.append(piece, [this](std::string_view ready) { writeUtf8Part(ctx_.out, ready); });
}

int Utf8ReplyPrinter::finish(std::string_view code)
{
    if (kind_ == Kind::ErrorText) return printUtf8ErrorReply(ctx_, errorText_, code);
    packet_.finish([this](std::string_view rest) { writeUtf8Part(ctx_.out, rest); });
    ctx_.out.flush();
    return ExitOk;
}

}  // namespace dvk::cli
