// The system's command ids for OK and Cancel: what a dialog or a message box
// answers, and the ids of the buttons that end them. One home for both the
// plug-in and the dialog helper.
#pragma once

namespace tw {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

}  // namespace tw
