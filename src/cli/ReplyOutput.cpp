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
    writeAnsiText(out, channel::replyToText(reply), encoding);
}

int printErrorReply(Context& ctx, const Variant& reply)
{
    writeReply(ctx.err, reply, OutputEncoding::Utf8);
    ctx.err << '\n';
    return ExitFailure;
}

int printReply(Context& ctx, const Variant& reply, OutputEncoding encoding)
{
    if (isErrorReply(reply)) return printErrorReply(ctx, reply);
    writeReply(ctx.out, reply, encoding);
    return ExitOk;
}

}  // namespace dvk::cli
