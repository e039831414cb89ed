// Writes a C++ source file that defines one std::string_view holding a file's bytes.
// Usage: velkin_embed_text <symbol> <input file> <output .cpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: velkin_embed_text <symbol> <input> <output>\n";
    return 2;
  }
  const std::string symbol = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "velkin_embed_text: cannot read " << argv[2] << "\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "// Generated from " << argv[2] << "; do not edit.\n"
      << "#include <string_view>\n\nnamespace velkin::embedded {\nnamespace {\n"
      << "constexpr char kBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n ";
    out << ' ' << static_cast<int>(static_cast<signed char>(bytes[i])) << ',';
  }
  out << " 0};\n}  // namespace\n"
      << "extern const std::string_view " << symbol << ";\n"
      << "const std::string_view " << symbol << "{kBytes, " << bytes.size() << "};\n"
      << "}  // namespace velkin::embedded\n";
  if (!out) {
    std::cerr << "velkin_embed_text: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
