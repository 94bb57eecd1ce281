#pragma once
// How ANSI text from the channel is written to standard output.
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace dvk::cli {

enum class OutputEncoding { Ansi, Utf8 };

// "ansi" or "utf8"; anything else raises dvk::Error(Usage).
OutputEncoding parseOutputEncoding(std::string_view name);
// ansi: the Windows-1253 bytes as they are; utf8: converted. Nothing is added.
void writeAnsiText(std::ostream& out, std::string_view ansi, OutputEncoding encoding);

// An XML document's text in Windows-1253 whose declaration names that encoding, so an XML
// tool reads the bytes as they are: an encoding the declaration names (UTF-8) is replaced,
// and one it leaves out is added after the version. Text without a declaration is returned
// as it is (XML without one is read as UTF-8, so such text is no XML for a tool either way).
std::string withAnsiDeclaration(std::string_view ansi);

// ANSI text written as writeAnsiText writes it, a block at a time as it is made: the rows of a
// large table need neither their whole text nor a converted copy of it in memory at once.
class AnsiOutput {
public:
    AnsiOutput(std::ostream& out, OutputEncoding encoding);
    AnsiOutput(const AnsiOutput&) = delete;
    AnsiOutput& operator=(const AnsiOutput&) = delete;
    ~AnsiOutput() = default;

    // What is not yet written: append to it, then call wrote().
    std::string& text() { return pending_; }
    // Writes the pending text once a block of it has gathered.
    void wrote()
    {
        if (pending_.size() >= kBlock) spill();
    }
    // Writes what is left and flushes the stream.
    void finish();

private:
    // Small enough that the block and its UTF-8 stay in cache and in memory already touched:
    // fresh pages cost more than the extra writes.
    static constexpr std::size_t kBlock = std::size_t{1} << 16;
    void spill();

    std::ostream& out_;
    OutputEncoding encoding_;
    std::string pending_;
    // Where a block becomes UTF-8, made once and written over for each block.
    std::unique_ptr<char[]> utf8_;
    std::size_t utf8Room_ = 0;
};

}  // namespace dvk::cli
