// Displays and screen copies on X11: RandR's monitor list, MIT-SHM with a plain GetImage fallback.
// Captures go through one kept connection with its attached segment, one capture at a time; a
// listing, or a capture that finds it busy, opens its own connection, so no two threads share Xlib
// state.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/screen.h"

// Last: Xlibint.h (for the per-display error hook) defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#undef min
#undef max

namespace brivel::platform {
namespace {

// X errors of our own connections are recorded here instead of reaching the process-wide error
// handler (whose default exits, and which the toolkit owns): an extension error hook sees every
// error of its display first.
struct ErrorTrap {
    int code = 0;
};

thread_local ErrorTrap* t_trap = nullptr;

int record_error(Display*, xError* err, XExtCodes*, int* ret_code) {
    if (t_trap && t_trap->code == 0) t_trap->code = err->errorCode;
    *ret_code = 0;
    return 1;  // handled: the global handler is not called
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

class Connection {
  public:
    static Result<Connection> open() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            const char* name = std::getenv("DISPLAY");
            return Error{std::string("cannot open display \"") + (name ? name : "") + "\""};
        }
        Connection c(d);
        XExtCodes* codes = XAddExtension(d);
        if (codes) XESetError(d, codes->extension, &record_error);
        return c;
    }

    Display* get() const { return m_display.get(); }
    Window root() const { return DefaultRootWindow(get()); }

    // Errors of this connection are recorded for the calling thread from now on.
    void bind_trap() { t_trap = m_trap.get(); }

    // The server closed the connection (it stopped or reset) or Xlib already found it broken.
    // Checked before a kept connection is used: a request on a dead one ends in the process-wide
    // I/O error handler, which exits.
    bool server_gone() const {
        Display* d = get();
        if (d->flags & XlibDisplayIOError) return true;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
        char byte;
        const ssize_t n = recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    // Closing then sends nothing: on a dead connection that would reach the I/O error handler.
    void mark_broken() {
        Display* d = get();
        d->flags = d->flags | XlibDisplayIOError;
    }

    // The first error since the last call, as the server's text, after a round trip.
    std::optional<std::string> take_error() {
        XSync(get(), False);
        if (m_trap->code == 0) return std::nullopt;
        char text[256] = {};
        XGetErrorText(get(), m_trap->code, text, sizeof text);
        m_trap->code = 0;
        return std::string(text);
    }

    Connection(Connection&&) = default;
    Connection& operator=(Connection&&) = default;
    ~Connection() {
        if (m_display && t_trap == m_trap.get()) t_trap = nullptr;
    }

  private:
    explicit Connection(Display* d) : m_trap(std::make_unique<ErrorTrap>()), m_display(d) {
        t_trap = m_trap.get();
    }

    // The trap outlives the display's last request: the display is closed first.
    std::unique_ptr<ErrorTrap> m_trap;
    std::unique_ptr<Display, DisplayCloser> m_display;
};

template <class T, void (*Free)(T*)>
struct XFreeWith {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
using Monitors = std::unique_ptr<XRRMonitorInfo, XFreeWith<XRRMonitorInfo, XRRFreeMonitors>>;
using Resources = std::unique_ptr<XRRScreenResources, XFreeWith<XRRScreenResources, XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, XFreeWith<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, XFreeWith<XRRCrtcInfo, XRRFreeCrtcInfo>>;

void destroy_image(XImage* image) {
    XDestroyImage(image);
}
using Image = std::unique_ptr<XImage, XFreeWith<XImage, destroy_image>>;

// FNV-1a: a stable identifier for a display name across calls and connections.
std::uint32_t id_from_name(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

bool has_monitor_list(Display* d) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base)) return false;
    if (!XRRQueryVersion(d, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

float rotation_degrees(Rotation r) {
    if (r & RR_Rotate_90) return 90;
    if (r & RR_Rotate_180) return 180;
    if (r & RR_Rotate_270) return 270;
    return 0;
}

float mode_frequency(const XRRScreenResources& res, RRMode mode) {
    for (int i = 0; i < res.nmode; ++i) {
        const XRRModeInfo& m = res.modes[i];
        if (m.id != mode) continue;
        double v_total = m.vTotal;
        if (m.modeFlags & RR_DoubleScan) v_total *= 2;
        if (m.modeFlags & RR_Interlace) v_total /= 2;
        if (m.hTotal == 0 || v_total == 0) return 0;
        return static_cast<float>(static_cast<double>(m.dotClock) / (m.hTotal * v_total));
    }
    return 0;
}

// Rotation and refresh rate from the monitor's first output's CRTC, when it has one.
void fill_from_crtc(Connection& c, XRRScreenResources* res, const XRRMonitorInfo& m, DisplayRecord& rec) {
    if (!res || m.noutput <= 0) return;
    OutputInfo output(XRRGetOutputInfo(c.get(), res, m.outputs[0]));
    if (!output || output->crtc == None) return;
    CrtcInfo crtc(XRRGetCrtcInfo(c.get(), res, output->crtc));
    if (!crtc) return;
    rec.rotation = rotation_degrees(crtc->rotation);
    rec.frequency = mode_frequency(*res, crtc->mode);
}

Result<std::vector<DisplayRecord>> enumerate(Connection& c) {
    Display* d = c.get();
    std::vector<DisplayRecord> out;
    if (!has_monitor_list(d)) {
        // No RandR: the screen is the one display.
        const int screen = DefaultScreen(d);
        DisplayRecord rec;
        rec.id = id_from_name("screen-" + std::to_string(screen));
        rec.width = static_cast<std::uint32_t>(DisplayWidth(d, screen));
        rec.height = static_cast<std::uint32_t>(DisplayHeight(d, screen));
        rec.primary = true;
        out.push_back(rec);
        return out;
    }

    int count = 0;
    Monitors monitors(XRRGetMonitors(d, c.root(), True, &count));
    if (auto err = c.take_error()) return Error{*err};
    if (!monitors || count <= 0) return out;
    Resources res(XRRGetScreenResourcesCurrent(d, c.root()));
    // An output or CRTC that vanished meanwhile leaves only rotation and rate unknown.
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors.get()[i];
        DisplayRecord rec;
        char* name = XGetAtomName(d, m.name);
        rec.id = id_from_name(name ? name : "");
        if (name) XFree(name);
        rec.x = m.x;
        rec.y = m.y;
        rec.width = static_cast<std::uint32_t>(m.width < 0 ? 0 : m.width);
        rec.height = static_cast<std::uint32_t>(m.height < 0 ? 0 : m.height);
        rec.primary = m.primary;
        fill_from_crtc(c, res.get(), m, rec);
        out.push_back(rec);
    }
    c.take_error();
    return out;
}

// A shared-memory segment attached to us and to the server, with an image of the size being copied
// laid over its start.
class SharedImage {
  public:
    ~SharedImage() {
        if (m_attached) XShmDetach(m_display, &m_info);
        release_image();
        if (m_info.shmaddr && m_info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_info.shmaddr);
    }

    // Null when MIT-SHM is missing or cannot be used with this server.
    static std::unique_ptr<SharedImage> create(Connection& c, Visual* visual, int depth, unsigned w,
                                               unsigned h) {
        if (!XShmQueryExtension(c.get())) return nullptr;
        auto s = std::unique_ptr<SharedImage>(new SharedImage(c.get()));
        s->m_image = XShmCreateImage(c.get(), visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                     &s->m_info, w, h);
        if (!s->m_image) return nullptr;
        const std::size_t bytes = static_cast<std::size_t>(s->m_image->bytes_per_line) * h;
        s->m_bytes = bytes;
        s->m_info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (s->m_info.shmid < 0) return nullptr;
        s->m_info.shmaddr = static_cast<char*>(shmat(s->m_info.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes away with the last detach, even on a crash.
        shmctl(s->m_info.shmid, IPC_RMID, nullptr);
        if (s->m_info.shmaddr == reinterpret_cast<char*>(-1)) return nullptr;
        // One call maps every page now; page by page on first read costs more (older kernels
        // refuse it, which only costs that time).
        madvise(s->m_info.shmaddr, bytes, MADV_POPULATE_WRITE);
        s->m_image->data = s->m_info.shmaddr;
        s->m_info.readOnly = False;
        if (!XShmAttach(c.get(), &s->m_info)) return nullptr;
        s->m_attached = true;
        if (c.take_error()) {
            s->m_attached = false;  // the server never attached it
            return nullptr;
        }
        return s;
    }

    // Lays a w x h image over the segment for the next copy; false when the segment is too small.
    bool reshape(Visual* visual, int depth, unsigned w, unsigned h) {
        XImage* image = XShmCreateImage(m_display, visual, static_cast<unsigned>(depth), ZPixmap,
                                        m_info.shmaddr, &m_info, w, h);
        if (!image) return false;
        if (static_cast<std::size_t>(image->bytes_per_line) * h > m_bytes) {
            image->data = nullptr;
            XDestroyImage(image);
            return false;
        }
        release_image();
        m_image = image;
        return true;
    }

    bool get(Connection& c, int x, int y) {
        if (!XShmGetImage(c.get(), c.root(), m_image, x, y, AllPlanes)) {
            c.take_error();
            return false;
        }
        return !c.take_error();
    }

    XImage* image() const { return m_image; }

  private:
    explicit SharedImage(Display* d) : m_display(d) { m_info.shmaddr = nullptr; }

    void release_image() {
        if (!m_image) return;
        m_image->data = nullptr;  // the segment is not XDestroyImage's to free
        XDestroyImage(m_image);
        m_image = nullptr;
    }

    Display* m_display;
    XShmSegmentInfo m_info{};
    XImage* m_image = nullptr;
    std::size_t m_bytes = 0;
    bool m_attached = false;
};

// The layout of the image's channel masks; byte order and alpha are left to the caller.
PixelLayout mask_layout(const XImage& image) {
    PixelLayout layout;
    layout.red_mask = static_cast<std::uint32_t>(image.red_mask);
    layout.green_mask = static_cast<std::uint32_t>(image.green_mask);
    layout.blue_mask = static_cast<std::uint32_t>(image.blue_mask);
    return layout;
}

// Visuals other than 32-bit true colour: per-pixel reads, scaled from the visual's masks.
bool slow_to_rgba(XImage* image, std::uint8_t* dst) {
    if (image->red_mask == 0 || image->green_mask == 0 || image->blue_mask == 0) return false;
    const PixelLayout layout = mask_layout(*image);
    // Pack each pixel as a native 32-bit word and reuse the mask conversion.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image->width) * 4);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            auto v = static_cast<std::uint32_t>(XGetPixel(image, x, y));
            row[x * 4 + 0] = static_cast<std::uint8_t>(v);
            row[x * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
            row[x * 4 + 2] = static_cast<std::uint8_t>(v >> 16);
            row[x * 4 + 3] = static_cast<std::uint8_t>(v >> 24);
        }
        screen_pixels_to_rgba(row.data(), row.size(), static_cast<std::uint32_t>(image->width), 1, layout,
                              dst + static_cast<std::size_t>(y) * row.size());
    }
    return true;
}

// Row bands on several threads: the conversion is bound by memory and by the first touch of the
// fresh output pages, both of which spread over cores.
void convert_rows(const XImage& image, std::uint32_t w, std::uint32_t h, const PixelLayout& layout,
                  std::uint8_t* dst) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(image.data);
    const auto stride = static_cast<std::size_t>(image.bytes_per_line);
    constexpr std::uint32_t min_rows = 64;
    const unsigned threads =
        std::min({std::max(1u, std::thread::hardware_concurrency()), 8u, std::max(1u, h / min_rows)});
    auto band = [&](unsigned i) {
        const std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{h} * i / threads);
        const std::uint32_t y1 = static_cast<std::uint32_t>(std::uint64_t{h} * (i + 1) / threads);
        screen_pixels_to_rgba(src + y0 * stride, stride, w, y1 - y0, layout, dst + std::size_t{y0} * w * 4);
    };
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(band, i);
    band(0);
    for (auto& t : helpers) t.join();
}

// One screen copy on `c`. `shared` is the segment to copy through: kept and reused when it is big
// enough, otherwise (re)made for this copy. The pixels are in the result before this returns.
Result<CapturedImage> capture_on(Connection& c, const DisplayRecord& wanted,
                                 std::unique_ptr<SharedImage>& shared) {
    // Listed afresh every time: monitors and their sizes change under a running program.
    auto displays = enumerate(c);
    if (!displays) return displays.error();
    const DisplayRecord* found = nullptr;
    for (const auto& d : *displays)
        if (d.id == wanted.id) {
            found = &d;
            break;
        }
    if (!found) return Error{"Can't find a display by id " + std::to_string(wanted.id)};

    const auto w = static_cast<std::uint32_t>(static_cast<double>(found->width) * found->scale_factor);
    const auto h = static_cast<std::uint32_t>(static_cast<double>(found->height) * found->scale_factor);
    if (w == 0 || h == 0) return Error{"display size is zero"};

    Display* d = c.get();
    XWindowAttributes root_attrs{};
    if (!XGetWindowAttributes(d, c.root(), &root_attrs)) return Error{"root window attributes unavailable"};

    XImage* image = nullptr;
    // Too small a segment is replaced, not added to: the old one is detached first.
    if (shared && !shared->reshape(root_attrs.visual, root_attrs.depth, w, h)) shared.reset();
    if (!shared) shared = SharedImage::create(c, root_attrs.visual, root_attrs.depth, w, h);
    if (shared && shared->get(c, found->x, found->y)) image = shared->image();
    Image fallback;
    if (!image) {
        fallback.reset(XGetImage(d, c.root(), found->x, found->y, w, h, AllPlanes, ZPixmap));
        if (auto err = c.take_error()) return Error{*err};
        if (!fallback) return Error{"Get RGBA data failed"};
        image = fallback.get();
    }

    if (image->width < static_cast<int>(w) || image->height < static_cast<int>(h) ||
        static_cast<std::size_t>(image->bytes_per_line) * h <
            std::size_t{w} * h * (image->bits_per_pixel / 8u))
        return Error{"buffer not big enough"};

    CapturedImage out;
    out.width = w;
    out.height = h;
    out.pixels.resize(std::size_t{w} * h * 4);
    if (image->bits_per_pixel == 32) {
        PixelLayout layout = mask_layout(*image);
        layout.big_endian = image->byte_order == MSBFirst;
        // Depth 24 in a 32-bit pixel: the fourth byte is padding. Only a depth-32 visual
        // carries alpha.
        layout.has_alpha = image->depth == 32;
        convert_rows(*image, w, h, layout, out.pixels.data());
    } else if (!slow_to_rgba(image, out.pixels.data())) {
        return Error{"Get RGBA data failed"};
    }
    return out;
}

// The connection and segment captures keep between calls: making and attaching a segment costs
// tens of milliseconds a copy, reusing one nothing. Whoever holds the mutex owns both.
struct KeptConnection {
    std::mutex mutex;
    std::string display_name;  // $DISPLAY when it was opened
    std::optional<Connection> connection;
    std::unique_ptr<SharedImage> shared;

    void drop() {
        if (connection && connection->server_gone()) connection->mark_broken();
        shared.reset();  // detaches through the connection, so first
        connection.reset();
    }
};

// Restores the thread's error trap when a capture on the kept connection ends.
class TrapBinding {
  public:
    TrapBinding() : m_outer(t_trap) {}
    ~TrapBinding() { t_trap = m_outer; }
    TrapBinding(const TrapBinding&) = delete;
    TrapBinding& operator=(const TrapBinding&) = delete;

  private:
    ErrorTrap* m_outer;
};

class X11ScreenSource final : public ScreenSource {
  public:
    Result<std::vector<DisplayRecord>> list_screens() override {
        // On the kept connection too: opening one costs more than the listing.
        if (auto kept = on_kept([](Connection& c) { return enumerate(c); })) return std::move(*kept);
        auto c = Connection::open();
        if (!c) return c.error();
        return enumerate(*c);
    }

    Result<CapturedImage> capture_screen(const DisplayRecord& wanted) override {
        if (auto kept = on_kept([&](Connection& c) { return capture_on(c, wanted, m_kept.shared); }))
            return std::move(*kept);
        // The kept connection is busy with another capture, or its server went away: this call
        // does not wait, it copies on a connection and segment of its own.
        auto c = Connection::open();
        if (!c) return c.error();
        std::unique_ptr<SharedImage> shared;
        return capture_on(*c, wanted, shared);
    }

  private:
    // `work` on the kept connection (and its segment); nothing when the kept connection cannot
    // take this call.
    template <class Work>
    auto on_kept(Work work) -> std::optional<decltype(work(std::declval<Connection&>()))> {
        using Out = decltype(work(std::declval<Connection&>()));
        std::unique_lock lock(m_kept.mutex, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        TrapBinding binding;
        const char* env = std::getenv("DISPLAY");
        const std::string name = env ? env : "";
        if (m_kept.connection && (m_kept.display_name != name || m_kept.connection->server_gone()))
            m_kept.drop();
        if (m_kept.connection) {
            m_kept.connection->bind_trap();
        } else {
            auto c = Connection::open();
            if (!c) return Out(c.error());
            m_kept.connection.emplace(std::move(*c));
            m_kept.display_name = name;
        }
        Out out = work(*m_kept.connection);
        if (!out && m_kept.connection->server_gone()) {
            m_kept.drop();
            return std::nullopt;
        }
        return out;
    }

    KeptConnection m_kept;
};

}  // namespace

ScreenSource& system_screen_source() {
    // Never destroyed: a capture may still be running on another thread when the process exits.
    static X11ScreenSource& source = *new X11ScreenSource;
    return source;
}

}  // namespace brivel::platform
