#pragma once
// The names of the properties of units and windows, one table for the model, its
// engines, its back ends and the windows that read and write them: a name is spelt
// once, and a misspelt one does not build.
namespace rt::prop {

// clang-format off
// Every unit.
inline constexpr char text[]            = "text";      // the caption or the content, by kind
inline constexpr char visible[]         = "visible";
inline constexpr char enabled[]         = "enabled";
inline constexpr char left[]            = "left";
inline constexpr char top[]             = "top";
inline constexpr char width[]           = "width";
inline constexpr char height[]          = "height";
inline constexpr char picture[]         = "picture";   // the image's bytes
inline constexpr char picture_file[]    = "picture_file";  // its file name in the layout
inline constexpr char picture2[]        = "picture2";  // a picture button's faces: hovered,
inline constexpr char picture3[]        = "picture3";  // pressed
inline constexpr char picture4[]        = "picture4";  // and disabled
inline constexpr char font_family[]     = "font_family";
inline constexpr char font_size[]       = "font_size";
inline constexpr char font_bold[]       = "font_bold";
inline constexpr char font_color[]      = "font_color";
inline constexpr char hint[]            = "hint";      // the tool tip
inline constexpr char page[]            = "page";      // the tab control page a unit sits on

// Check boxes, lists, tabs, scroll bars and progress bars.
inline constexpr char checked[]         = "checked";
inline constexpr char current[]         = "current";   // tab, list or tree: -1 none
inline constexpr char position[]        = "position";
inline constexpr char min[]             = "min";
inline constexpr char max[]             = "max";
inline constexpr char tabs[]            = "tabs";
inline constexpr char tab_position[]    = "tab_position";  // "left" or the top

// Edit boxes.
inline constexpr char read_only[]       = "read_only";
inline constexpr char max_length[]      = "max_length";
inline constexpr char integer_entry[]   = "integer_entry";
inline constexpr char multiline[]       = "multiline";  // also labels laid out for several lines
inline constexpr char password[]        = "password";  // what is typed is not shown
inline constexpr char mask[]            = "mask";
inline constexpr char scroll_bar[]      = "scroll_bar";

// Timers, hyperlink boxes, TCP clients.
inline constexpr char interval[]        = "interval";  // ms; 0 stops
inline constexpr char target[]          = "target";
inline constexpr char timeout_ms[]      = "timeout_ms";

// Menu items.
inline constexpr char level[]           = "level";     // the depth; 0 for a top-level menu
inline constexpr char separator[]       = "separator";
inline constexpr char shortcut[]        = "shortcut";

// Media players.
inline constexpr char url[]             = "url";
inline constexpr char play_state[]      = "play_state";  // platform::play_state
inline constexpr char volume[]          = "volume";      // from 0 to 100
inline constexpr char full_screen[]     = "full_screen";

// Web browsers.
inline constexpr char address[]         = "address";

// Common dialogs.
inline constexpr char title[]           = "title";     // also a window's
inline constexpr char filter[]          = "filter";
inline constexpr char filter_index[]    = "filter_index";
inline constexpr char folder[]          = "folder";
inline constexpr char default_extension[] = "default_extension";
inline constexpr char file[]            = "file";
inline constexpr char accepts_empty_name[] = "accepts_empty_name";  // a save dialog may give no name

// Windows (with title, left, top, width, height and visible above).
inline constexpr char topmost[]         = "topmost";
inline constexpr char icon[]            = "icon";
inline constexpr char minimised[]       = "minimised";
inline constexpr char drag_anywhere[]   = "drag_anywhere";  // dragged by any point, not only its title
inline constexpr char background[]      = "background";
inline constexpr char borderless[]      = "borderless";
inline constexpr char resizable[]       = "resizable";
inline constexpr char layout_visible[]  = "layout_visible";  // "visible" as the layout gave it
// clang-format on

}  // namespace rt::prop
