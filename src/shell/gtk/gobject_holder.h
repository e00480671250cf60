// Move-only owners for GLib/GObject references, so every early return releases what it took.
#pragma once
#include <glib-object.h>

#include <utility>

namespace shell::gtk {

template <class T>
class GObjectHolder {
  public:
    GObjectHolder() = default;
    // Takes over one reference (a "transfer full" result).
    explicit GObjectHolder(T* object) : m_object(object) {}
    GObjectHolder(GObjectHolder&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectHolder& operator=(GObjectHolder&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    GObjectHolder(const GObjectHolder&) = delete;
    GObjectHolder& operator=(const GObjectHolder&) = delete;
    ~GObjectHolder() { reset(); }

    // Adds a reference of our own to a borrowed ("transfer none") object.
    static GObjectHolder ref(T* object) {
        if (object) g_object_ref(object);
        return GObjectHolder(object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset(T* object = nullptr) {
        if (m_object) g_object_unref(m_object);
        m_object = object;
    }
    T* release() { return std::exchange(m_object, nullptr); }

  private:
    T* m_object = nullptr;
};

// g_free'd text.
class GCharHolder {
  public:
    explicit GCharHolder(char* text) : m_text(text) {}
    GCharHolder(GCharHolder&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) {}
    GCharHolder& operator=(GCharHolder&&) = delete;
    GCharHolder(const GCharHolder&) = delete;
    GCharHolder& operator=(const GCharHolder&) = delete;
    ~GCharHolder() { g_free(m_text); }
    const char* get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }

  private:
    char* m_text;
};

// Owner of a GBytes.
class GBytesHolder {
  public:
    explicit GBytesHolder(GBytes* bytes) : m_bytes(bytes) {}
    GBytesHolder(GBytesHolder&& other) noexcept : m_bytes(std::exchange(other.m_bytes, nullptr)) {}
    GBytesHolder& operator=(GBytesHolder&&) = delete;
    GBytesHolder(const GBytesHolder&) = delete;
    GBytesHolder& operator=(const GBytesHolder&) = delete;
    ~GBytesHolder() {
        if (m_bytes) g_bytes_unref(m_bytes);
    }
    GBytes* get() const { return m_bytes; }

  private:
    GBytes* m_bytes;
};

// Owner of a GVariant. A floating reference (what builders and g_variant_new_* give) becomes
// the holder's own, so it is freed even where the callee it goes to only borrows it.
class GVariantHolder {
  public:
    explicit GVariantHolder(GVariant* variant) : m_variant(variant ? g_variant_take_ref(variant) : nullptr) {}
    GVariantHolder(GVariantHolder&& other) noexcept : m_variant(std::exchange(other.m_variant, nullptr)) {}
    GVariantHolder& operator=(GVariantHolder&&) = delete;
    GVariantHolder(const GVariantHolder&) = delete;
    GVariantHolder& operator=(const GVariantHolder&) = delete;
    ~GVariantHolder() {
        if (m_variant) g_variant_unref(m_variant);
    }
    GVariant* get() const { return m_variant; }

  private:
    GVariant* m_variant;
};

}  // namespace shell::gtk
