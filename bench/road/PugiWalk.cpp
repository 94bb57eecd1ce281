// The floor of `vlq packet --format csv`: a whole process that reads a packet file, parses it
// with pugixml and walks every value of every row. Prints the number of value bytes.
#include <cstdio>
#include <fstream>
#include <string>

#include <pugixml.hpp>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: road_pugiwalk FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) return 1;
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size())) return 1;
    std::size_t touched = 0;
    for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children())
        for (pugi::xml_attribute a : row.attributes()) touched += std::char_traits<char>::length(a.value());
    std::printf("%zu\n", touched);
    return 0;
}
