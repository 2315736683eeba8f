// tidewell-dialogs: shows the plug-in's dialogs on a Linux desktop with GTK 3,
// in a process of its own so that no toolkit is loaded into the host. It
// knows nothing of the dialogs' logic: it builds the template it is sent,
// reports what the user does and answers what the plug-in asks
// (platform/ui/desktop_protocol.h).
//
//   tidewell-dialogs [--fd N]     talk over descriptor N (default: stdin and stdout)
//
// TIDEWELL_DIALOGS_TRANSCRIPT names a file that receives every line, for
// looking at a session afterwards.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_ids.h"
#include "platform/ui/desktop_protocol.h"

namespace {

namespace wire = tw::ui::wire;
using Fields = std::vector<std::string>;

// The template's style bits this program looks at (the system's values).
constexpr unsigned kSsCenter = 0x0001u;
constexpr unsigned kLvsSingleSel = 0x0004u;
constexpr unsigned kMbIconMask = 0x00F0u;
constexpr unsigned kMbIconError = 0x0010u;
constexpr unsigned kMbIconQuestion = 0x0020u;
constexpr unsigned kMbIconWarning = 0x0030u;
constexpr unsigned kMbIconInformation = 0x0040u;
using tw::kIdCancel;
using tw::kIdOk;

// A template's numbers are 16-bit, as the system's templates hold them;
// anything beyond is cut to that, so no pixel arithmetic can overflow.
constexpr int kUnitMin = -32768, kUnitMax = 32767;
int Unit(int n, int lowest) { return std::clamp(n, lowest, kUnitMax); }
constexpr std::size_t kMaxControls = 1024;

// A list holds at most this many columns; the model is made once.
constexpr int kMaxColumns = 16;
// Room around a cell's text, as the system's list view leaves it.
constexpr int kCellMargin = 12;

enum Kind { kPushButton, kDefPushButton, kStatic, kFrame, kListView, kEdit, kCheckBox, kKinds };

struct Column {
  std::string heading;
  int width;
};

struct Control {
  int id = -1;
  int kind = kStatic;
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;
  unsigned style = 0;
  GtkWidget* outer = nullptr;  // what sits in the dialog
  GtkWidget* widget = nullptr;  // what shows the state (the tree view of a list)
  GtkListStore* store = nullptr;
  std::vector<Column> columns;
};

struct Helper {
  int in_fd = 0, out_fd = 1;
  wire::LineReader reader;
  FILE* transcript = nullptr;
  bool busy = false;
  bool quiet = false;  // state changes made for the plug-in report nothing

  bool have_dialog = false;
  std::string caption, font;
  int width = 0, height = 0, points = 8;
  std::vector<Control> controls;
  GtkWidget* window = nullptr;
  int base_x = 6, base_y = 13;
  // While the wait cursor shows: each window it covers and its own cursor.
  std::vector<std::pair<GdkWindow*, GdkCursor*>> covered;
};

Helper g;

void Log(char direction, const std::string& line) {
  if (!g.transcript) return;
  std::fprintf(g.transcript, "%c %s\n", direction, line.c_str());
  std::fflush(g.transcript);
}

void Send(const Fields& fields) {
  const std::string line = wire::Join(fields);
  Log('>', line);
  const std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(g.out_fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The plug-in has gone: nobody is left to show anything to.
    if (n <= 0) std::exit(0);
    done += static_cast<std::size_t>(n);
  }
}

void Event(const Fields& fields) {
  if (g.quiet) return;
  Fields line{"event"};
  line.insert(line.end(), fields.begin(), fields.end());
  Send(line);
}

int Px(int units) { return (units * g.base_x + 2) / 4; }
int Py(int units) { return (units * g.base_y + 4) / 8; }

Control* Find(int id) {
  for (auto& c : g.controls)
    if (c.id == id && id != -1) return &c;
  return nullptr;
}

Control* List(int id) {
  Control* c = Find(id);
  return c && c->kind == kListView && c->store ? c : nullptr;
}

int DefaultId() {
  for (const auto& c : g.controls)
    if (c.kind == kDefPushButton) return c.id;
  return kIdOk;
}

void DrainEvents() {
  // Bounded: a steady stream of input must not keep the reply back.
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
  gdk_display_flush(gdk_display_get_default());
}

// The faces to draw the template's font with: its own first, then those the
// system itself puts in for its shell dialog font, then the desktop's sans
// serif for a machine that has none of them. Only letters, digits, blanks
// and dashes are kept: the names go into a style sheet.
std::vector<std::string> Families() {
  std::string own;
  for (char c : g.font)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') own += c;
  own = own.substr(0, 64);
  std::vector<std::string> faces;
  if (!own.empty()) faces.push_back(own);
  if (own == "MS Shell Dlg" || own == "MS Shell Dlg 2")
    faces.insert(faces.end(), {"Microsoft Sans Serif", "Tahoma", "Liberation Sans", "Arial"});
  faces.push_back("Sans");
  return faces;
}

PangoFontDescription* TemplateFont() {
  PangoFontDescription* d = pango_font_description_new();
  std::string families;
  for (const auto& f : Families()) families += (families.empty() ? "" : ",") + f;
  pango_font_description_set_family(d, families.c_str());
  pango_font_description_set_size(d, std::clamp(g.points, 1, 72) * PANGO_SCALE);
  return d;
}

int TextWidth(GtkWidget* widget, const std::string& text) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return w;
}

// The dialog base units, as the system derives them from the dialog's font:
// the average width of the Latin letters and the font's height.
void ComputeBaseUnits() {
  PangoFontDescription* desc = TemplateFont();
  PangoLayout* layout = gtk_widget_create_pango_layout(g.window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  pango_layout_set_font_description(layout, desc);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  PangoFontMetrics* m = pango_context_get_metrics(pango_layout_get_context(layout), desc, nullptr);
  const int height = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  g_object_unref(layout);
  pango_font_description_free(desc);
  if (w > 0) g.base_x = (w / 26 + 1) / 2;
  if (height > 0) g.base_y = height;
}

void ApplyStyle() {
  // The system's dialog controls are tight around their text; the desktop
  // theme's paddings would not fit the template's rectangles.
  std::string faces;
  for (const auto& f : Families()) faces += "\"" + f + "\", ";
  char css[2048];
  std::snprintf(css, sizeof css,
                "window.tidewell, window.tidewell * { font-family: %ssans-serif; font-size: %dpt; }\n"
                "window.tidewell button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
                // The default button wears the darker rim the system gives it.
                "window.tidewell button.default { border-color: #1c1c1c; box-shadow: inset 0 0 0 1px #1c1c1c; }\n"
                "window.tidewell entry { padding: 0 3px; min-height: 0; }\n"
                "window.tidewell checkbutton { padding: 0; min-height: 0; }\n"
                "window.tidewell treeview header button { padding: 0 4px; min-height: 0; }\n",
                faces.c_str(), std::clamp(g.points, 1, 72));
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void OnClicked(GtkWidget*, gpointer data) { Event({"command", std::to_string(GPOINTER_TO_INT(data))}); }

gboolean OnListButton(GtkWidget* widget, GdkEventButton* e, gpointer data) {
  GtkTreeView* view = GTK_TREE_VIEW(widget);
  if (e->type != GDK_2BUTTON_PRESS || e->button != 1 || e->window != gtk_tree_view_get_bin_window(view))
    return FALSE;
  GtkTreePath* path = nullptr;
  int row = -1;
  if (gtk_tree_view_get_path_at_pos(view, static_cast<int>(e->x), static_cast<int>(e->y), &path, nullptr, nullptr,
                                    nullptr)) {
    row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
  Event({"dblclk", std::to_string(GPOINTER_TO_INT(data)), std::to_string(row)});
  return FALSE;
}

gboolean OnFrameDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, std::max(0, w - 1), std::max(0, h - 1));
  cairo_stroke(cr);
  return TRUE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer) {
  if (e->keyval == GDK_KEY_Escape) {
    Event({"command", std::to_string(kIdCancel)});
    return TRUE;
  }
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_ISO_Enter) {
    // A push button with the focus takes Enter itself, as in the system's
    // dialogs; anywhere else Enter means the default button.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(g.window));
    if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
    Event({"command", std::to_string(DefaultId())});
    return TRUE;
  }
  return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  Event({"command", std::to_string(kIdCancel)});
  return TRUE;
}

void RebuildColumns(Control& c) {
  GtkTreeView* view = GTK_TREE_VIEW(c.widget);
  while (GtkTreeViewColumn* col = gtk_tree_view_get_column(view, 0)) gtk_tree_view_remove_column(view, col);
  for (std::size_t i = 0; i < c.columns.size(); ++i) {
    GtkCellRenderer* r = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* col =
        gtk_tree_view_column_new_with_attributes(c.columns[i].heading.c_str(), r, "text", static_cast<int>(i), nullptr);
    gtk_tree_view_column_set_sizing(col, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(col, std::max(1, c.columns[i].width));
    gtk_tree_view_column_set_resizable(col, TRUE);
    // Clickable, as the system's headers are (a click sorts nothing).
    gtk_tree_view_column_set_clickable(col, TRUE);
    gtk_tree_view_append_column(view, col);
  }
}

GtkWidget* Build(Control& c) {
  const char* text = c.text.c_str();
  switch (c.kind) {
    case kPushButton:
    case kDefPushButton:
      c.widget = gtk_button_new_with_label(text);
      g_signal_connect(c.widget, "clicked", G_CALLBACK(OnClicked), GINT_TO_POINTER(c.id));
      return c.widget;
    case kCheckBox:
      c.widget = gtk_check_button_new_with_label(text);
      g_signal_connect(c.widget, "clicked", G_CALLBACK(OnClicked), GINT_TO_POINTER(c.id));
      return c.widget;
    case kEdit:
      c.widget = gtk_entry_new();
      gtk_entry_set_text(GTK_ENTRY(c.widget), text);
      gtk_entry_set_width_chars(GTK_ENTRY(c.widget), 1);
      return c.widget;
    case kFrame:
      c.widget = gtk_drawing_area_new();
      g_signal_connect(c.widget, "draw", G_CALLBACK(OnFrameDraw), nullptr);
      return c.widget;
    case kListView: {
      std::vector<GType> types(kMaxColumns, G_TYPE_STRING);
      c.store = gtk_list_store_newv(kMaxColumns, types.data());
      c.widget = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c.store));
      g_object_unref(c.store);  // the view holds it
      gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.widget)),
                                  (c.style & kLvsSingleSel) ? GTK_SELECTION_SINGLE : GTK_SELECTION_MULTIPLE);
      g_signal_connect(c.widget, "button-press-event", G_CALLBACK(OnListButton), GINT_TO_POINTER(c.id));
      GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
      gtk_container_add(GTK_CONTAINER(scroll), c.widget);
      return scroll;
    }
    default: {
      c.widget = gtk_label_new(text);
      // The system's static text wraps at word ends and is cut at its
      // rectangle; the scrolled window without bars does the cutting.
      GtkWidget* clip = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(clip), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
      gtk_container_add(GTK_CONTAINER(clip), c.widget);
      GtkLabel* label = GTK_LABEL(c.widget);
      gtk_label_set_xalign(label, (c.style & kSsCenter) ? 0.5f : 0.0f);
      gtk_label_set_yalign(label, 0.0f);
      gtk_label_set_line_wrap(label, TRUE);
      gtk_label_set_justify(label, (c.style & kSsCenter) ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
      return clip;
    }
  }
}

// The pixel height of `text` in the label's font wrapped at `width` pixels
// (-1: on one line), and its widest line in `widest`.
int TextHeight(GtkWidget* label, const std::string& text, int width, int* widest = nullptr) {
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text.c_str());
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_width(layout, width < 0 ? -1 : width * PANGO_SCALE);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  if (widest) *widest = w;
  return h;
}

// Dialog units free to the right of `c`, up to the next control beside it or
// the dialog's margin.
int FreeRight(const Control& c) {
  constexpr int kMargin = 7, kGap = 2;
  const int right = c.x + c.w;
  int limit = g.width - kMargin;
  for (const Control& o : g.controls) {
    if (&o == &c || o.y >= c.y + c.h || c.y >= o.y + std::max(1, o.h)) continue;
    if (o.x >= right) limit = std::min(limit, o.x - kGap);
  }
  return std::max(0, limit - right);
}

// The desktop's font is wider than the one the templates were drawn for,
// and a static text cut at its rectangle shows a wrong word ("H2" for "H2
// Emulated Adapter"). One that does not fit grows into the free space
// beside it; if that is not enough it ends with an ellipsis and carries
// the whole text as its tooltip.
void FitStatic(Control& c) {
  GtkLabel* label = GTK_LABEL(c.widget);
  const int w = std::max(1, Px(c.w)), h = std::max(1, Py(c.h));
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_NONE);
  gtk_label_set_lines(label, -1);
  gtk_widget_set_tooltip_text(c.widget, nullptr);
  int width = w;
  std::string how = "whole";
  if (!c.text.empty() && TextHeight(c.widget, c.text, w) > h) {
    const int room = std::max(w, Px(c.x + c.w + FreeRight(c)) - Px(c.x));
    int one_line = 0;
    const int line = TextHeight(c.widget, c.text, -1, &one_line);
    if (room > w && TextHeight(c.widget, c.text, room) <= h) {
      // No wider than the text needs, so that it stays clear of what it
      // does not reach.
      width = line <= h && one_line < room ? std::max(w, one_line + 1) : room;
      how = "grown " + std::to_string(width);
    } else {
      width = room;
      gtk_label_set_lines(label, std::max(1, h / std::max(1, line)));
      gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
      gtk_widget_set_tooltip_text(c.widget, c.text.c_str());
      how = "ellipsized " + std::to_string(width);
    }
  }
  gtk_widget_set_size_request(c.outer, width, h);
  Log('=', "fit " + std::to_string(c.id) + " " + how);
}

void Show() {
  ApplyStyle();
  g.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_style_context_add_class(gtk_widget_get_style_context(g.window), "tidewell");
  gtk_window_set_title(GTK_WINDOW(g.window), g.caption.c_str());
  gtk_window_set_resizable(GTK_WINDOW(g.window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(g.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(g.window), GTK_WIN_POS_CENTER);
  g_signal_connect(g.window, "key-press-event", G_CALLBACK(OnKey), nullptr);
  g_signal_connect(g.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  ComputeBaseUnits();

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, Px(g.width), Py(g.height));
  // The window is the template's size whatever its controls ask for; one
  // that reaches past the edge is cut there, as in the system's dialogs.
  GtkWidget* frame = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(frame), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(frame), GTK_SHADOW_NONE);
  gtk_widget_set_size_request(frame, Px(g.width), Py(g.height));
  gtk_container_add(GTK_CONTAINER(frame), fixed);
  gtk_container_add(GTK_CONTAINER(g.window), frame);
  GList* chain = nullptr;
  GtkWidget* default_button = nullptr;
  for (auto& c : g.controls) {
    c.outer = Build(c);
    gtk_widget_set_size_request(c.outer, std::max(1, Px(c.w)), std::max(1, Py(c.h)));
    gtk_fixed_put(GTK_FIXED(fixed), c.outer, Px(c.x), Py(c.y));
    if (c.kind == kDefPushButton && !default_button) default_button = c.widget;
    if (c.kind != kStatic && c.kind != kFrame) chain = g_list_append(chain, c.outer);
  }
  // Template order is the tab order, as in the system's dialogs.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
  gtk_widget_show_all(g.window);
  for (auto& c : g.controls)
    if (c.kind == kStatic) FitStatic(c);
  if (default_button) {
    gtk_widget_set_can_default(default_button, TRUE);
    gtk_window_set_default(GTK_WINDOW(g.window), default_button);
  }
  for (auto& c : g.controls) {
    if (c.kind != kStatic && c.kind != kFrame) {
      gtk_widget_grab_focus(c.widget);
      break;
    }
  }
  DrainEvents();
}

void AllWindows(GdkWindow* w, std::vector<GdkWindow*>& out) {
  out.push_back(w);
  for (GList* c = gdk_window_peek_children(w); c; c = c->next) AllWindows(GDK_WINDOW(c->data), out);
}

// The wait cursor covers the controls' own windows too (an edit keeps a text
// cursor of its own), as the system's covers the whole dialog.
void WaitCursor(bool on) {
  GdkWindow* top = gtk_widget_get_window(g.window);
  GdkDisplay* display = gdk_window_get_display(top);
  if (on && g.covered.empty()) {
    GdkCursor* wait = gdk_cursor_new_from_name(display, "wait");
    std::vector<GdkWindow*> windows;
    AllWindows(top, windows);
    for (GdkWindow* w : windows) {
      GdkCursor* own = gdk_window_get_cursor(w);
      if (own) g_object_ref(own);
      g.covered.push_back({GDK_WINDOW(g_object_ref(w)), own});
      gdk_window_set_cursor(w, wait);
    }
    if (wait) g_object_unref(wait);
  } else if (!on) {
    for (auto& [w, own] : g.covered) {
      if (!gdk_window_is_destroyed(w)) gdk_window_set_cursor(w, own);
      if (own) g_object_unref(own);
      g_object_unref(w);
    }
    g.covered.clear();
  }
  gdk_display_flush(display);
}

std::string Text(const Control& c) {
  switch (c.kind) {
    case kPushButton:
    case kDefPushButton:
    case kCheckBox: return gtk_button_get_label(GTK_BUTTON(c.widget));
    case kEdit: return gtk_entry_get_text(GTK_ENTRY(c.widget));
    case kStatic: return gtk_label_get_text(GTK_LABEL(c.widget));
    default: return c.text;
  }
}

void SetText(Control& c, const std::string& text) {
  c.text = text;
  switch (c.kind) {
    case kPushButton:
    case kDefPushButton:
    case kCheckBox: gtk_button_set_label(GTK_BUTTON(c.widget), text.c_str()); break;
    case kEdit: gtk_entry_set_text(GTK_ENTRY(c.widget), text.c_str()); break;
    case kStatic:
      gtk_label_set_text(GTK_LABEL(c.widget), text.c_str());
      FitStatic(c);
      break;
    default: break;
  }
}

int RowCount(const Control& c) { return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(c.store), nullptr); }

bool Row(const Control& c, int row, GtkTreeIter* it) {
  return row >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(c.store), it, nullptr, row);
}

std::string Cell(const Control& c, GtkTreeIter* it, int column) {
  gchar* s = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(c.store), it, column, &s, -1);
  std::string text = s ? s : "";
  g_free(s);
  return text;
}

void InsertColumn(Control& c, int column, const std::string& heading, int width) {
  if (static_cast<int>(c.columns.size()) >= kMaxColumns) return;
  const int at = std::clamp(column, 0, static_cast<int>(c.columns.size()));
  const int n = static_cast<int>(c.columns.size());
  // The cells right of the new column move one place on, as in the system's list.
  GtkTreeIter it;
  for (bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(c.store), &it); more;
       more = gtk_tree_model_iter_next(GTK_TREE_MODEL(c.store), &it)) {
    for (int j = n; j > at; --j) gtk_list_store_set(c.store, &it, j, Cell(c, &it, j - 1).c_str(), -1);
    gtk_list_store_set(c.store, &it, at, "", -1);
  }
  c.columns.insert(c.columns.begin() + at, Column{heading, width});
  RebuildColumns(c);
}

void SetColumnWidth(Control& c, int column, int width) {
  if (column < 0 || column >= static_cast<int>(c.columns.size())) return;
  if (width < 0) {
    const bool use_header = width == -2;
    int fit = use_header ? TextWidth(c.widget, c.columns[column].heading) + kCellMargin : 0;
    GtkTreeIter it;
    for (bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(c.store), &it); more;
         more = gtk_tree_model_iter_next(GTK_TREE_MODEL(c.store), &it))
      fit = std::max(fit, TextWidth(c.widget, Cell(c, &it, column)) + kCellMargin);
    // The last column told to fit its heading takes what is left of the
    // list's width, as the system's list does.
    if (use_header && column + 1 == static_cast<int>(c.columns.size())) {
      int used = 0;
      for (int j = 0; j < column; ++j) used += c.columns[j].width;
      fit = std::max(fit, gtk_widget_get_allocated_width(c.widget) - used);
    }
    width = fit;
  }
  c.columns[column].width = width;
  if (GtkTreeViewColumn* col = gtk_tree_view_get_column(GTK_TREE_VIEW(c.widget), column))
    gtk_tree_view_column_set_fixed_width(col, std::max(1, width));
}

int FirstSelected(const Control& c) {
  GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(c.widget));
  GList* rows = gtk_tree_selection_get_selected_rows(sel, nullptr);
  int lowest = -1;
  for (GList* p = rows; p; p = p->next) {
    const int r = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data))[0];
    if (lowest < 0 || r < lowest) lowest = r;
  }
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  return lowest;
}

void Box(unsigned flags, const std::string& caption, const std::string& text) {
  GtkMessageType type = GTK_MESSAGE_OTHER;
  const char* icon = nullptr;
  switch (flags & kMbIconMask) {
    case kMbIconError: type = GTK_MESSAGE_ERROR, icon = "dialog-error"; break;
    case kMbIconQuestion: type = GTK_MESSAGE_QUESTION, icon = "dialog-question"; break;
    case kMbIconWarning: type = GTK_MESSAGE_WARNING, icon = "dialog-warning"; break;
    case kMbIconInformation: type = GTK_MESSAGE_INFO, icon = "dialog-information"; break;
    default: break;
  }
  GtkWidget* box = gtk_message_dialog_new(g.window ? GTK_WINDOW(g.window) : nullptr, GTK_DIALOG_MODAL, type,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  if (!g.window) gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // GTK 3 no longer draws the message type's icon by itself; the system's
  // boxes show it.
  if (icon) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_widget_show(image);
  }
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  DrainEvents();
}

// Fields of a request with numbers where the protocol has them; nothing
// when a number does not parse.
bool Numbers(const Fields& f, std::initializer_list<std::size_t> at, std::vector<int>& out) {
  out.assign(f.size(), 0);
  for (std::size_t i : at) {
    if (i >= f.size()) return false;
    auto n = wire::Number(f[i]);
    if (!n) return false;
    out[i] = *n;
  }
  return true;
}

void Reply(const std::string& value) { Send({"ok", value}); }
void Ok() { Send({"ok"}); }
void Fail(const std::string& why) { Send({"error", why}); }

// What a request needs before its handler runs: nothing, the shown dialog,
// one of its controls (field 1), or one of its lists.
enum class Needs { kNothing, kWindow, kControl, kList };

struct Request {
  std::string_view verb;
  std::size_t fields;                          // with the verb
  std::initializer_list<std::size_t> numbers;  // fields that must be numbers
  std::size_t bits;                            // a field that must be style bits, 0 for none
  Needs needs;
  // f: the fields, n: their numbers, c: the control (or list) it names.
  void (*run)(const Fields& f, const std::vector<int>& n, Control* c);
};

void NewDialog(const Fields& f, const std::vector<int>& n, Control*) {
  if (g.have_dialog) return Fail("a dialog is already open");
  g.have_dialog = true;
  g.caption = f[1];
  g.width = Unit(n[2], 0);
  g.height = Unit(n[3], 0);
  g.font = f[4];
  g.points = n[5];
  Ok();
}

void NewControl(const Fields& f, const std::vector<int>& n, Control*) {
  if (!g.have_dialog || g.window) return Fail("no template is being built");
  if (g.controls.size() >= kMaxControls) return Fail("too many controls");
  const auto* kind = std::find_if(std::begin(wire::kKindNames), std::end(wire::kKindNames),
                                  [&](const char* k) { return f[2] == k; });
  if (kind == std::end(wire::kKindNames)) return Fail("unknown control kind");
  Control c;
  c.id = n[1];
  c.kind = static_cast<int>(kind - std::begin(wire::kKindNames));
  c.text = f[3];
  c.x = Unit(n[4], kUnitMin);
  c.y = Unit(n[5], kUnitMin);
  c.w = Unit(n[6], 0);
  c.h = Unit(n[7], 0);
  c.style = *wire::Bits(f[8]);
  g.controls.push_back(std::move(c));
  Ok();
}

void InsertRow(const Fields& f, const std::vector<int>& n, Control* list) {
  if (n[2] < 0) return Reply("-1");
  const int at = std::min(n[2], RowCount(*list));
  GtkTreeIter it;
  gtk_list_store_insert(list->store, &it, at);
  gtk_list_store_set(list->store, &it, 0, f[3].c_str(), -1);
  Reply(std::to_string(at));
}

// The row and column of a cell request, when both are there.
bool CellOf(Control& list, const std::vector<int>& n, GtkTreeIter* it) {
  const int columns = std::max(1, static_cast<int>(list.columns.size()));
  return n[3] >= 0 && n[3] < columns && Row(list, n[2], it);
}

const Request kRequests[] = {
    {"hello", 2, {}, 0, Needs::kNothing,
     [](const Fields&, const std::vector<int>&, Control*) {
       Send({"ok", "tidewell-dialogs", std::to_string(wire::kVersion)});
     }},
    {"dialog", 7, {2, 3, 5}, 6, Needs::kNothing, NewDialog},
    {"control", 9, {1, 4, 5, 6, 7}, 8, Needs::kNothing, NewControl},
    {"show", 1, {}, 0, Needs::kNothing,
     [](const Fields&, const std::vector<int>&, Control*) {
       if (!g.have_dialog || g.window) return Fail("no template to show");
       Show();
       Ok();
     }},
    {"box", 4, {}, 1, Needs::kNothing,
     [](const Fields& f, const std::vector<int>&, Control*) {
       Box(*wire::Bits(f[1]), f[2], f[3]);
       Reply(std::to_string(kIdOk));
     }},
    {"beep", 1, {}, 0, Needs::kNothing,
     [](const Fields&, const std::vector<int>&, Control*) {
       gdk_display_beep(gdk_display_get_default());
       Ok();
     }},
    {"close", 1, {}, 0, Needs::kNothing,
     [](const Fields&, const std::vector<int>&, Control*) {
       Ok();
       if (g.window) gtk_widget_destroy(g.window);
       std::exit(0);
     }},
    {"title", 2, {}, 0, Needs::kWindow,
     [](const Fields& f, const std::vector<int>&, Control*) {
       gtk_window_set_title(GTK_WINDOW(g.window), f[1].c_str());
       Ok();
     }},
    {"wait", 2, {1}, 0, Needs::kWindow,
     [](const Fields&, const std::vector<int>& n, Control*) { WaitCursor(n[1] != 0), Ok(); }},
    {"text", 3, {1}, 0, Needs::kControl,
     [](const Fields& f, const std::vector<int>&, Control* c) { SetText(*c, f[2]), Ok(); }},
    {"gettext", 2, {1}, 0, Needs::kControl,
     [](const Fields&, const std::vector<int>&, Control* c) { Reply(Text(*c)); }},
    {"check", 3, {1, 2}, 0, Needs::kControl,
     [](const Fields&, const std::vector<int>& n, Control* c) {
       if (c->kind == kCheckBox) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), n[2] != 0);
       Ok();
     }},
    {"getcheck", 2, {1}, 0, Needs::kControl,
     [](const Fields&, const std::vector<int>&, Control* c) {
       Reply(c->kind == kCheckBox && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget)) ? "1" : "0");
     }},
    {"enable", 3, {1, 2}, 0, Needs::kControl,
     [](const Fields&, const std::vector<int>& n, Control* c) { gtk_widget_set_sensitive(c->outer, n[2] != 0), Ok(); }},
    {"repaint", 2, {1}, 0, Needs::kControl,
     [](const Fields&, const std::vector<int>&, Control* c) {
       gtk_widget_queue_draw(c->outer);
       DrainEvents();
       Ok();
     }},
    // Full-row selection is the desktop's own.
    {"exstyle", 3, {1}, 2, Needs::kList, [](const Fields&, const std::vector<int>&, Control*) { Ok(); }},
    {"column", 5, {1, 2, 4}, 0, Needs::kList,
     [](const Fields& f, const std::vector<int>& n, Control* l) { InsertColumn(*l, n[2], f[3], Unit(n[4], 0)), Ok(); }},
    {"width", 4, {1, 2, 3}, 0, Needs::kList,
     [](const Fields&, const std::vector<int>& n, Control* l) { SetColumnWidth(*l, n[2], Unit(n[3], -2)), Ok(); }},
    {"clear", 2, {1}, 0, Needs::kList,
     [](const Fields&, const std::vector<int>&, Control* l) { gtk_list_store_clear(l->store), Ok(); }},
    {"rowcount", 2, {1}, 0, Needs::kList,
     [](const Fields&, const std::vector<int>&, Control* l) { Reply(std::to_string(RowCount(*l))); }},
    {"selected", 2, {1}, 0, Needs::kList,
     [](const Fields&, const std::vector<int>&, Control* l) { Reply(std::to_string(FirstSelected(*l))); }},
    {"row", 4, {1, 2}, 0, Needs::kList, InsertRow},
    {"cell", 5, {1, 2, 3}, 0, Needs::kList,
     [](const Fields& f, const std::vector<int>& n, Control* l) {
       GtkTreeIter it;
       if (!CellOf(*l, n, &it)) return Reply("0");
       gtk_list_store_set(l->store, &it, n[3], f[4].c_str(), -1);
       Reply("1");
     }},
    {"getcell", 4, {1, 2, 3}, 0, Needs::kList,
     [](const Fields&, const std::vector<int>& n, Control* l) {
       GtkTreeIter it;
       Reply(CellOf(*l, n, &it) ? Cell(*l, &it, n[3]) : "");
     }},
};

void Handle(const Fields& f) {
  std::vector<int> n;
  const Request* r = std::find_if(std::begin(kRequests), std::end(kRequests), [&](const Request& q) {
    return q.verb == f[0] && q.fields == f.size() && Numbers(f, q.numbers, n) && (!q.bits || wire::Bits(f[q.bits]));
  });
  if (r == std::end(kRequests)) return Fail(g.window ? "malformed request" : "no dialog is shown");
  if (r->needs == Needs::kNothing) return r->run(f, n, nullptr);
  if (!g.window) return Fail("no dialog is shown");
  if (r->needs == Needs::kWindow) return r->run(f, n, nullptr);
  Control* c = Find(n[1]);
  if (!c) return Fail("no such control");
  // Control writes are the program's, not the user's: no events for them.
  g.quiet = true;
  struct Loud {
    ~Loud() { g.quiet = false; }
  } loud;
  if (r->needs == Needs::kControl) return r->run(f, n, c);
  Control* list = List(n[1]);
  if (!list) return Fail("not a list");
  r->run(f, n, list);
}

void ProcessLines() {
  // A box or a repaint runs the toolkit's loop, which reads more input;
  // what arrives then waits for the request in hand to be answered.
  if (g.busy) return;
  g.busy = true;
  while (auto line = g.reader.Next()) {
    Log('<', *line);
    auto fields = wire::Split(*line);
    if (!fields || fields->empty() || (*fields)[0].empty())
      Fail("malformed line");
    else
      Handle(*fields);
  }
  g.busy = false;
  if (g.reader.Broken()) {
    std::fprintf(stderr, "tidewell-dialogs: a line longer than %zu bytes came in; stopping\n", wire::kMaxLine);
    std::exit(2);
  }
}

gboolean OnInput(gint fd, GIOCondition, gpointer) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  // The plug-in has closed its end (or gone): the dialog goes with it.
  if (n <= 0) std::exit(0);
  g.reader.Feed(buf, static_cast<std::size_t>(n));
  ProcessLines();
  return G_SOURCE_CONTINUE;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The toolkit keeps what it sets up until the process ends, by design: the
// leak check would only list the toolkit's own allocations.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fd") == 0 && i + 1 < argc) {
      auto fd = wire::Number(argv[++i]);
      if (!fd || *fd < 0) {
        std::fprintf(stderr, "tidewell-dialogs: bad descriptor %s\n", argv[i]);
        return 2;
      }
      g.in_fd = g.out_fd = *fd;
    } else if (std::strcmp(argv[i], "--help") != 0) {
      std::fprintf(stderr, "usage: tidewell-dialogs [--fd N]\n");
      return 2;
    } else {
      std::printf("usage: tidewell-dialogs [--fd N]\n");
      return 0;
    }
  }
  if (const char* path = std::getenv("TIDEWELL_DIALOGS_TRANSCRIPT"); path && *path)
    g.transcript = std::fopen(path, "a");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tidewell-dialogs: cannot open the display\n");
    return 1;
  }
  const guint input = g_unix_fd_add(g.in_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
  // A box runs the toolkit's loop from inside this source's handler; the
  // input must still be read then, or a plug-in that has gone would leave
  // the box behind.
  g_source_set_can_recurse(g_main_context_find_source_by_id(nullptr, input), TRUE);
  gtk_main();
  return 0;
}
