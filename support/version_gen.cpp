// tw_version_gen OUT.cpp: writes the source that gives a Linux module its
// version information block, in the section tw::ReadFileVersionInfo reads.
// Runs on the build machine during the Linux build.
#include <cstdio>
#include <fstream>

#include "support/module_version_resource.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tw_version_gen OUT.cpp\n");
    return 2;
  }
  const std::vector<std::uint8_t> block = tw::WriteVersionBlock(tw::ModuleVersionResource());

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// Written by tw_version_gen from the project version; do not edit.\n"
         "// The module's version information block (VS_VERSIONINFO), in the\n"
         "// section the version reader looks for.\n"
         "[[gnu::section(\""
      << tw::kVersionSectionName << "\"), gnu::used, gnu::retain, gnu::aligned(4)]]\n"
      << "static const unsigned char kVersionBlock[" << block.size() << "] = {";
  for (std::size_t i = 0; i < block.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X,", block[i]);
    out << (i % 12 == 0 ? "\n    " : " ") << byte;
  }
  out << "\n};\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "tw_version_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
