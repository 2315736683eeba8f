// The service thread's requests: thread messages posted to CBTLayer. For a
// connection request wParam is the CBTConnection and lParam is 0.
#pragma once

inline constexpr unsigned WM_APP_BASE = 0x8000;
inline constexpr unsigned WM_BT_CONNECT = WM_APP_BASE + 1;
inline constexpr unsigned WM_BT_DISCOVER = WM_APP_BASE + 2;
inline constexpr unsigned WM_BT_DISCONNECT = WM_APP_BASE + 3;
inline constexpr unsigned WM_BT_OPEN_SESSION = WM_APP_BASE + 4;
inline constexpr unsigned WM_BT_CLOSE_SESSION = WM_APP_BASE + 5;
inline constexpr unsigned WM_BT_SET_PATH = WM_APP_BASE + 6;
inline constexpr unsigned WM_BT_LIST_DIR = WM_APP_BASE + 7;
inline constexpr unsigned WM_BT_GET_FILE = WM_APP_BASE + 8;
inline constexpr unsigned WM_BT_PUT_FILE = WM_APP_BASE + 9;
inline constexpr unsigned WM_BT_DELETE = WM_APP_BASE + 10;
inline constexpr unsigned WM_BT_REMOVE = WM_APP_BASE + 11;
inline constexpr unsigned WM_BT_MAKE_DIR = WM_APP_BASE + 12;
inline constexpr unsigned WM_BT_QUIT = WM_APP_BASE + 13;
// Not in the original table: rename or move inside the current folder.
inline constexpr unsigned WM_BT_MOVE = WM_APP_BASE + 14;
// Copy inside the device, from the current folder.
inline constexpr unsigned WM_BT_COPY = WM_APP_BASE + 15;
