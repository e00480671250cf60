// Pixbufs from the configuration's raw RGBA pictures.
#pragma once
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk/gobject_holder.h"
#include "shell/image.h"

namespace shell::gtk {

// Expects width*height*4 packed RGBA bytes at 8 bits per channel, so a 16-pixel row is 64 bytes.
inline GObjectHolder<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image) {
    // The pixbuf takes its own reference to these bytes, so this holder's unref on return leaves
    // the pixels alive.
    GBytesHolder bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return GObjectHolder<GdkPixbuf>(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                  static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

}  // namespace shell::gtk
