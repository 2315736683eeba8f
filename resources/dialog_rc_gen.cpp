// Writes the module's dialog resources (a resource script for windres) from
// the dialog tables in dialogs/templates.cpp, so the Windows resources and
// every other surface share one definition of each dialog. Runs at build
// time on the build machine: it needs nothing but the tables and the text
// conversions.
//
//   dialog_rc_gen OUTPUT.rc
#include <cstdio>
#include <fstream>
#include <string>

#include "dialogs/templates.h"
#include "platform/text.h"

namespace {

using tw::ui::ControlTemplate;
using tw::ui::DialogTemplate;
using tw::ui::Kind;

constexpr unsigned kWsChild = 0x40000000u;
constexpr unsigned kWsVisible = 0x10000000u;
constexpr unsigned kBsDefPushButton = 0x0001u;

// A quoted resource-script text: UTF-8 under code page 65001, quotes
// doubled, backslashes written twice, and nothing that ends the line.
std::string Quoted(const char16_t* text) {
  std::string out = "\"";
  for (char c : tw::ToUtf8(text ? text : u"")) {
    if (c == '"')
      out += "\"\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c == '\r' || c == '\n' || c == '\t')
      out += ' ';
    else
      out += c;
  }
  return out + "\"";
}

const char* ClassOf(Kind kind) {
  switch (kind) {
    case Kind::kPushButton:
    case Kind::kDefPushButton:
    case Kind::kCheckBox: return "Button";
    case Kind::kListView: return "SysListView32";
    case Kind::kEdit: return "Edit";
    case Kind::kStatic:
    case Kind::kFrame: break;
  }
  return "Static";
}

// The bits a kind implies; the table gives the rest.
unsigned StyleOf(const ControlTemplate& c) {
  unsigned style = kWsChild | kWsVisible | c.style;
  if (c.kind == Kind::kDefPushButton) style |= kBsDefPushButton;
  return style;
}

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

void Write(std::ostream& out, const DialogTemplate& d) {
  out << d.id << " DIALOGEX 0, 0, " << d.width << ", " << d.height << "\n";
  out << "STYLE " << Hex(d.style) << "\n";
  out << "CAPTION " << Quoted(d.caption) << "\n";
  // Weight 0, not italic, the default character set.
  out << "FONT " << d.point_size << ", " << Quoted(d.font) << ", 0, 0, 0x1\n";
  out << "BEGIN\n";
  for (const auto& c : d.controls) {
    out << "  CONTROL " << Quoted(c.text) << ", " << c.id << ", \"" << ClassOf(c.kind) << "\", " << Hex(StyleOf(c))
        << ", " << c.rect.x << ", " << c.rect.y << ", " << c.rect.width << ", " << c.rect.height << "\n";
  }
  out << "END\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_rc_gen OUTPUT.rc\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << "// Written at build time by dialog_rc_gen from dialogs/templates.cpp.\n"
         "#pragma code_page(65001)\n\n";
  for (const DialogTemplate* d : {&dlg::AddDeviceTemplate(), &dlg::PhonePropsTemplate(), &dlg::ObexPropsTemplate()})
    Write(out, *d);
  out.close();
  if (!out) {
    std::fprintf(stderr, "dialog_rc_gen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
