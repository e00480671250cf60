/*
 * Registers global key combinations on the X11 root window and turns their presses and releases
 * into calls of the shell's shortcut handler. Each grabbed shortcut is kept in m_grabs with its
 * keycode and X modifier mask. The first successful grab installs one GDK filter on the root
 * window. The filter matches key events against m_grabs, and m_pressed records the key currently
 * held so auto-repeat is reported only once. ungrab releases the same lock variants that grab took
 * and forgets the held key.
 */
#include "shell/gtk/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>

#include "shell/gtk/gtk_backend.h"

namespace shell::gtk {

namespace {

// Only these bits are compared when matching a press, so lock bits drop out: a state of Control,
// Lock and Mod2 compares as ControlMask alone.
constexpr unsigned relevant_modifiers = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    // On a display that is not X11, grab fails with an error and ungrab skips the X calls but
    // still forgets the shortcut.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

unsigned x_modifiers(std::uint32_t modifiers) {
    unsigned mask = 0;
    if (modifiers & Shortcut::control) mask |= ControlMask;
    if (modifiers & Shortcut::shift) mask |= ShiftMask;
    if (modifiers & Shortcut::alt) mask |= Mod1Mask;
    if (modifiers & Shortcut::super) mask |= Mod4Mask;
    return mask;
}

KeySym key_sym(const std::string& key) {
    // Letters grab by their lower-case keysym, which is what the keyboard map lists first.
    if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) {
        char lower[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))), 0};
        return XStringToKeysym(lower);
    }
    return XStringToKeysym(key.c_str());
}

// Looks through the eight modifier rows for the Num Lock keycode and returns that row's bit. Row 4
// gives 1u << 4, which is Mod2Mask, and Mod2Mask is also the fallback when the map is unavailable
// or holds no Num Lock.
unsigned num_lock_mask(Display* display) {
    unsigned mask = 0;
    KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return Mod2Mask;
    for (int m = 0; m < 8; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (num_lock && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

// The same combination with Caps Lock and Num Lock on or off.
std::vector<unsigned> lock_variants(Display* display, unsigned modifiers) {
    // X matches the modifier state exactly, so one shortcut takes four grabs; otherwise it would
    // stop firing whenever Caps Lock or Num Lock is on.
    unsigned num = num_lock_mask(display);
    return {modifiers, modifiers | LockMask, modifiers | num, modifiers | LockMask | num};
}

}  // namespace

X11Shortcuts::X11Shortcuts(GtkBackend& backend) : m_backend(backend) {}

X11Shortcuts::~X11Shortcuts() {
    if (m_filter_installed)
        if (GdkWindow* root = gdk_get_default_root_window()) gdk_window_remove_filter(root, filter, this);
}

void X11Shortcuts::install_filter() {
    if (m_filter_installed) return;
    if (GdkWindow* root = gdk_get_default_root_window()) {
        gdk_window_add_filter(root, filter, this);
        m_filter_installed = true;
    }
}

Result<void> X11Shortcuts::grab(const Shortcut& shortcut) {
    Display* display = x_display();
    if (!display) return Error{"global shortcuts need an X11 display"};
    // A duplicate is refused before any X request is made, so m_grabs never holds the same
    // shortcut twice.
    if (std::any_of(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) { return g.shortcut == shortcut; }))
        return Error{"the shortcut is already registered"};
    KeySym sym = key_sym(shortcut.key);
    KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!keycode) return Error{"no key for the shortcut key " + shortcut.key};
    unsigned modifiers = x_modifiers(shortcut.modifiers);
    Window root = DefaultRootWindow(display);
    GdkDisplay* gdk_display = gdk_display_get_default();

    // Another client holding the combination answers with BadAccess: caught here, not fatal.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned variant : lock_variants(display, modifiers))
        XGrabKey(display, keycode, variant, root, False, GrabModeAsync, GrabModeAsync);
    // XSync makes the server's replies to all four grabs arrive before the trap is popped, so any
    // BadAccess is counted here.
    XSync(display, False);
    int error = gdk_x11_display_error_trap_pop(gdk_display);
    if (error) {
        // Some variants may have been grabbed before one failed; releasing all four undoes that
        // partial grab, and errors for variants never held are ignored.
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned variant : lock_variants(display, modifiers))
            XUngrabKey(display, keycode, variant, root);
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
        return Error{error == BadAccess ? "the shortcut is held by another program"
                                        : "the shortcut could not be registered"};
    }
    // The filter is installed at most once and stays until destruction, even after every shortcut
    // is ungrabbed.
    install_filter();
    m_grabs.push_back({shortcut, keycode, modifiers});
    return success();
}

Result<void> X11Shortcuts::ungrab(const Shortcut& shortcut) {
    auto it =
        std::find_if(m_grabs.begin(), m_grabs.end(), [&](const Grab& g) { return g.shortcut == shortcut; });
    if (it == m_grabs.end()) return Error{"the shortcut is not registered"};
    if (Display* display = x_display()) {
        GdkDisplay* gdk_display = gdk_display_get_default();
        gdk_x11_display_error_trap_push(gdk_display);
        for (unsigned variant : lock_variants(display, it->modifiers))
            XUngrabKey(display, static_cast<int>(it->keycode), variant, DefaultRootWindow(display));
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk_display);
    }
    // Without this, a later press of the same keycode under a new grab would be taken for
    // auto-repeat and swallowed.
    if (m_pressed && *m_pressed == it->keycode) m_pressed.reset();
    m_grabs.erase(it);
    return success();
}

void X11Shortcuts::ungrab_all() {
    while (!m_grabs.empty()) (void)ungrab(m_grabs.front().shortcut);
}

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    return static_cast<X11Shortcuts*>(data)->on_event(xevent);
}

GdkFilterReturn X11Shortcuts::on_event(void* raw) {
    auto* event = static_cast<XEvent*>(raw);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    const Grab* hit = nullptr;
    if (event->type == KeyPress) {
        for (const auto& g : m_grabs)
            if (g.keycode == key.keycode && (key.state & relevant_modifiers) == g.modifiers) hit = &g;
        if (!hit) return GDK_FILTER_CONTINUE;
        // Auto-repeat while held: one press until the key comes up.
        if (m_pressed && *m_pressed == key.keycode) return GDK_FILTER_REMOVE;
        m_pressed = key.keycode;
    } else {
        // The modifiers may already be up: the release is matched by its keycode alone.
        if (!m_pressed || *m_pressed != key.keycode) return GDK_FILTER_CONTINUE;
        m_pressed.reset();
        for (const auto& g : m_grabs)
            if (g.keycode == key.keycode) hit = &g;
        if (!hit) return GDK_FILTER_REMOVE;
    }
    Shortcut shortcut = hit->shortcut;
    ShortcutState state = event->type == KeyPress ? ShortcutState::pressed : ShortcutState::released;
    // The event is consumed even when no handler is set.
    if (auto handler = m_backend.shell().shortcut_handler())
        handler(AppHandle(m_backend.shell()), shortcut, state);
    return GDK_FILTER_REMOVE;
}

}  // namespace shell::gtk
