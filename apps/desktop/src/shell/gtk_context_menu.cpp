// The page's context menu: what the engine offers, less everything that would load a
// document or leave the page (back, forward, stop, reload, opening or downloading links,
// images, frames and media). Editing and copying stay, and the inspector where the
// developer tools are on.
#include "gtk_internal.h"

namespace corvane::gtk {
namespace {

bool is_kept(WebKitContextMenuAction action, bool developer_tools) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return true;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return developer_tools;
    default: return false;
  }
}

}  // namespace

bool trim_context_menu(WebKitContextMenu* menu, bool developer_tools) {
  // Copied first: removing an item changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  bool after_item = false;  // a separator is kept only between two kept items
  WebKitContextMenuItem* separator = nullptr;
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || separator != nullptr) {
        webkit_context_menu_remove(menu, item);
      } else {
        separator = item;
      }
      continue;
    }
    if (!is_kept(webkit_context_menu_item_get_stock_action(item), developer_tools)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_item = true;
    separator = nullptr;
  }
  if (separator != nullptr) webkit_context_menu_remove(menu, separator);
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) > 0;
}

}  // namespace corvane::gtk
