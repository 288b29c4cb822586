// Position strings of a key: its component values, then the record pointer.
#include "runtime/file/position.h"

#include <cstring>

namespace rt::fpos {
namespace {

// Numbers are written as offset-binary hex so that positions of one key value order like it.
int hex_width(const Field& f) {
    switch (f.type) {
        case Type::Byte:
            return 2;
        case Type::Short:
            return 4;
        case Type::Long:
        case Type::Date:
            return 8;
        case Type::Decimal:
            return 16;
        // Strings are copied as they are and measured by the field's size, so they have no hex
        // width.
        case Type::String:
            return 0;
    }
    return 0;
}

constexpr int pointer_width = 8;  // record pointers are 32-bit

void put_hex(std::string& out, uint64_t v, int width) {
    static const char digits[] = "0123456789ABCDEF";
    // The highest digit goes first, so texts of equal width sort as their numbers do: 0x2A in
    // width 4 becomes "002A".
    for (int i = width - 1; i >= 0; --i) out += digits[(v >> (4 * i)) & 0xF];
}

bool get_hex(std::string_view s, uint64_t& v) {
    v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Lowercase digits and blanks are refused, so a number cut short and padded with blanks
        // does not decode.
        if (d < 0) return false;
        v = v << 4 | uint64_t(d);
    }
    return true;
}

uint64_t bias(const Field& f) {
    // Flipping the sign bit puts negatives first. For a Short the bias is 0x8000: -1 becomes 7FFF
    // and 1 becomes 8001. A Byte is unsigned and needs none.
    return f.type == Type::Byte ? 0 : uint64_t(1) << (4 * hex_width(f) - 1);
}

}  // namespace

std::string encode_position(const FileDef& def, const KeyDef& key, const char* image, int64_t pointer) {
    std::string s;
    for (int c : key.components) {
        const Field& f = def.fields[std::size_t(c)];
        if (f.type == Type::String) {
            s.append(image + f.offset, f.size);
            continue;
        }
        // The const_cast is there because Var takes a writable pointer; the image is only read
        // through it.
        Var v{const_cast<char*>(image + f.offset), f.type, f.size, f.places};
        put_hex(s, uint64_t(get_scaled(v)) ^ bias(f), hex_width(f));
    }
    put_hex(s, uint64_t(pointer), pointer_width);
    return s;
}

bool decode_position(const FileDef& def, const KeyDef& key, std::string_view position, char* image,
                     int64_t& pointer) {
    std::size_t length = pointer_width;
    for (int c : key.components) {
        const Field& f = def.fields[std::size_t(c)];
        length += f.type == Type::String ? f.size : std::size_t(hex_width(f));
    }
    std::string s(position.substr(0, length));
    // Short text is filled with blanks to the full length, so the copies below stay inside it.
    s.resize(length, ' ');
    std::size_t at = 0;
    for (int c : key.components) {
        const Field& f = def.fields[std::size_t(c)];
        if (f.type == Type::String) {
            std::memcpy(image + f.offset, s.data() + at, f.size);
            at += f.size;
            continue;
        }
        uint64_t x;
        if (!get_hex(std::string_view(s).substr(at, std::size_t(hex_width(f))), x)) return false;
        at += std::size_t(hex_width(f));
        // Back from offset binary, sign-extended from the field's own width.
        int shift = 64 - 4 * hex_width(f);
        // "7FFF" in a Short gives 0xFFFF here; shifting left and back by 48 bits makes it -1.
        uint64_t u = x ^ bias(f);
        int64_t value = f.type == Type::Byte ? int64_t(u) : int64_t(u << shift) >> shift;
        // A failure may leave earlier components already written, so the caller must discard the
        // image.
        if (!set_scaled({image + f.offset, f.type, f.size, f.places}, value)) return false;
    }
    uint64_t r;
    // Record pointers start at 1, so zero is refused.
    if (!get_hex(std::string_view(s).substr(at, pointer_width), r) || r == 0) return false;
    pointer = int64_t(r);
    return true;
}

}  // namespace rt::fpos
