// A small X client standing in for the application a person types into: a
// focused window with a class and a process id that the window manager's
// _NET_ACTIVE_WINDOW names (it sets that itself; tests run no window manager).
// It owns CLIPBOARD at start with the text given (the user's earlier copy), and
// on Control+V reads CLIPBOARD as UTF8_STRING and appends "received: TEXT" to
// its output file. "ready" is written there once it has the focus.
// Usage: x_paste_target OUTPUT_FILE EARLIER_CLIPBOARD_TEXT
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// One thread and one connection do everything: main() sets up the window, the focus and the
// clipboard, then loops over events without end. A paste takes two turns of that loop: the key
// press sends a conversion request, and the later SelectionNotify has readProperty() fetch the
// text and appendLine() report it. While this program still owns CLIPBOARD, its own request comes
// back to it as a SelectionRequest, which serve() answers in between, so the loop must not block
// waiting for a paste.
void appendLine(const char* file, const std::string& line) {
  // Opened and closed for each line, so a process watching the file sees the line at once. If the
  // file can't be opened, the line is dropped.
  FILE* out = std::fopen(file, "a");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

void serve(Display* display, const XSelectionRequestEvent& request, const std::string& text) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom targets = XInternAtom(display, "TARGETS", False);
  XEvent reply = {};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  // Assumes success; the last branch sets None for a target other than TARGETS and UTF8_STRING.
  reply.xselection.property = request.property;
  if (request.target == targets) {
    long list[] = {static_cast<long>(targets), static_cast<long>(utf8)};
    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 2);
  } else if (request.target == utf8) {
    XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  } else {
    reply.xselection.property = None;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

std::string readProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // The length counts 32-bit units, so 1 << 20 reads up to 4 MiB. True deletes the property once
  // it has been read to its end, leaving it clear for the next paste.
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success && data != nullptr) {
    // count is in units of the property's format, which are bytes for the format 8 that text uses.
    text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_paste_target OUTPUT_FILE EARLIER_CLIPBOARD_TEXT\n");
    return 2;
  }
  const char* output = argv[1];
  const std::string earlier = argv[2];
  Display* display = XOpenDisplay(nullptr);
  // A null name makes Xlib use DISPLAY; exit code 1 means no display, 2 wrong arguments.
  if (display == nullptr) return 1;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
  XClassHint hint = {const_cast<char*>("pastetarget"), const_cast<char*>("PasteTarget")};
  XSetClassHint(display, window, &hint);
  // A long, as Xlib expects for format 32 data.
  long pid = ::getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XSelectInput(display, window, KeyPressMask | PropertyChangeMask);
  XMapWindow(display, window);
  XSync(display, False);
  // Only a viewable window can take the focus, so it is mapped first.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  long active = static_cast<long>(window);
  XChangeProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&active), 1);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom pasted = XInternAtom(display, "PASTED", False);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  // The server has handled the focus and the ownership by the time "ready" is written, so a test
  // may send keys once it reads that.
  XSync(display, False);
  appendLine(output, "ready");
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionRequest) serve(display, event.xselectionrequest, earlier);
    if (event.type == KeyPress) {
      // Index 0 gives the unshifted symbol, so Control+Shift+V pastes as well.
      const KeySym symbol = XLookupKeysym(&event.xkey, 0);
      if (symbol == XK_v && (event.xkey.state & ControlMask) != 0) {
        XConvertSelection(display, clipboard, utf8, pasted, window, event.xkey.time);
      }
    }
    // A refused conversion arrives with None and writes nothing, while an empty text still writes
    // a "received: " line.
    if (event.type == SelectionNotify && event.xselection.property != None) {
      appendLine(output, "received: " + readProperty(display, window, pasted));
    }
  }
}
