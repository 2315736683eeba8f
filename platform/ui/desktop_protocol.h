// The line protocol between the desktop surface (in the plug-in) and the
// dialog helper program `tidewell-dialogs`, and its codec. The helper shows
// what it is told; every decision stays in the plug-in.
//
// Wire: UTF-8 lines ending in "\n", fields separated by one tab. Inside a
// field a backslash, tab, line feed and carriage return travel as "\\",
// "\t", "\n" and "\r"; any other backslash pair is malformed. A line longer
// than kMaxLine bytes is malformed. Numbers are decimal, optionally signed;
// STYLE, BITS and FLAGS are the system's 32 bits as an unsigned decimal.
//
// Every request from the plug-in gets exactly one reply, in order:
//   ok [FIELD...]        done; the fields answer a read
//   error WHY            the helper could not do it
// Between replies the helper may send events, at any time:
//   event command ID     a button or check box was clicked; Enter gives the
//                        default button's id (1 when there is none), Esc and
//                        the close box give 2
//   event dblclk ID ROW  a double-click in list ID; ROW -1 when it hit no row
//
// Requests (ids, rows and columns are the template's numbers):
//   hello VERSION                   -> ok tidewell-dialogs VERSION
//   dialog CAPTION W H FONT POINTS STYLE   starts a dialog template (units)
//   control ID KIND TEXT X Y W H STYLE     adds a control (KIND below)
//   show                            builds and shows the window
//   title TEXT | text ID TEXT | check ID 0/1 | enable ID 0/1
//   repaint ID                      draws now; replies once drawn
//   wait 0/1                        the wait cursor off / on
//   exstyle ID BITS | column ID COL HEADING WIDTH | clear ID
//   row ID ROW TEXT                 -> ok INDEX (-1 when it failed)
//   cell ID ROW COL TEXT            -> ok 1/0
//   width ID COL WIDTH              pixels, or -1 / -2 to fit the cells
//                                   (and the heading)
//   gettext ID -> ok TEXT | getcheck ID -> ok N | getcell ID ROW COL -> ok TEXT
//   rowcount ID -> ok N | selected ID -> ok ROW (the lowest, -1 for none)
//   box FLAGS CAPTION TEXT          a modal message box; replies when it is
//                                   closed -> ok 1
//   beep                            the information sound
//   close                           ends the window; the helper then exits
// The helper exits when its input ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::ui::wire {

inline constexpr int kVersion = 1;
inline constexpr std::size_t kMaxLine = 64 * 1024;

// Control kinds on the wire, in the order of tw::ui::Kind.
inline constexpr const char* kKindNames[] = {"button", "defbutton", "static", "frame", "listview", "edit", "checkbox"};

// One line without its line feed.
std::string Join(const std::vector<std::string>& fields);
// Nothing when the line is malformed.
std::optional<std::vector<std::string>> Split(std::string_view line);

// A whole decimal int, nothing else.
std::optional<int> Number(std::string_view field);

// A whole unsigned decimal of at most 32 bits.
std::optional<unsigned> Bits(std::string_view field);

// Collects bytes and hands out whole lines; a line over kMaxLine bytes
// marks the stream as broken.
class LineReader {
 public:
  void Feed(const char* data, std::size_t size);
  // The next whole line, without its line feed.
  std::optional<std::string> Next();
  bool Broken() const { return broken_; }

 private:
  std::string buffer_;
  bool broken_ = false;
};

}  // namespace tw::ui::wire
