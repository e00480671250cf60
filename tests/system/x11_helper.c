/* Test helper for what xdotool cannot do:
 *   x11_helper grab <keysym>   holds Control+Shift+<keysym> on the root window until killed
 *   x11_helper close <window>  asks a window to close, as its title-bar button does */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hold_grab(Display* display, const char* key) {
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    if (!code) return 2;
    Window root = DefaultRootWindow(display);
    unsigned mods = ControlMask | ShiftMask;
    /* A passive key grab matches only its exact modifier state, so Caps Lock (LockMask) or
       Mod2Mask, which usually carries Num Lock, would let the combination slip past; grabbing all
       four combinations keeps the grab whichever of them is on. */
    unsigned variants[] = {mods, mods | LockMask, mods | Mod2Mask, mods | LockMask | Mod2Mask};
    for (int i = 0; i < 4; ++i)
        XGrabKey(display, code, variants[i], root, False, GrabModeAsync, GrabModeAsync);
    /* XSync waits until the server has handled the grab requests, so "grabbed" is printed, and
       flushed for a reading test, only after the grab is in place. */
    XSync(display, False);
    printf("grabbed\n");
    fflush(stdout);
    /* Never returns: the grab lasts until the process is killed and its connection drops. */
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

static int close_window(Display* display, Window window) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    /* A WM_PROTOCOLS client message carrying the WM_DELETE_WINDOW atom in data.l[0] is the
       window-manager request to close; format 32 makes the data read as longs. */
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask, XSendEvent delivers the event to the client that created the
       window. */
    XSendEvent(display, window, False, NoEventMask, &event);
    /* Without this sync the buffered request could be lost when the process exits straight after. */
    XSync(display, False);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: x11_helper grab <keysym> | close <window>\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11_helper: cannot open the display\n");
        return 2;
    }
    if (strcmp(argv[1], "grab") == 0) return hold_grab(display, argv[2]);
    /* Base 0 accepts decimal or 0x-prefixed hex window ids; text that does not parse becomes
       window 0. */
    if (strcmp(argv[1], "close") == 0) return close_window(display, (Window)strtoul(argv[2], NULL, 0));
    /* An unknown verb exits with status 2, like a usage error, but prints nothing. */
    return 2;
}
