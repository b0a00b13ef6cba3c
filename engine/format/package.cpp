// package::validate and package::nameFault: every rule the package's readers rely on,
// checked before a package is used.
#include "format/package.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "decode/delta_decoder.h"
#include "format/delta_format.h"
#include "format/win1251.h"

namespace package {

namespace {

bool isDeviceName(const char* component, std::size_t length) {
    // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an extension: Windows
    // opens the device.
    std::size_t stem = 0;
    while (stem < length && component[stem] != '.') ++stem;
    const auto is = [component](const char* name, std::size_t n) {
        return win1251::equalIgnoringCase(component, name, n);
    };
    switch (stem) {
    case 3:
        return is("con", 3) || is("prn", 3) || is("aux", 3) || is("nul", 3);
    case 4:
        return (is("com", 3) || is("lpt", 3)) && component[3] >= '1' && component[3] <= '9';
    case 6:
        return is("conin$", 6);
    case 7:
        return is("conout$", 7);
    default:
        return false;
    }
}

const char* componentFault(const char* component, std::size_t length) {
    if (length == 0) return "entry name has an empty folder or file name";
    if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.'))
        return "entry name has a \".\" or \"..\" component";
    if (component[length - 1] == '.' || component[length - 1] == ' ')
        return "entry name has a component ending in a dot or a blank";
    if (isDeviceName(component, length)) return "entry name is a Windows device name";
    return nullptr;
}

// Names as Windows compares them: letters folded, and the folder separator below every
// other byte, so that a name sorts right before the names inside it as a folder.
unsigned char nameKey(char c) {
    return c == '\\' ? 1 : win1251::foldByte(static_cast<unsigned char>(c));
}

// An entry's name: where its text lies in the image and how long it is (at most 511).
struct NameRef {
    std::uint32_t at;
    std::uint16_t length;
};

class NameOrder {
public:
    explicit NameOrder(const unsigned char* image) : image_(image) {}
    const char* text(const NameRef& name) const { return reinterpret_cast<const char*>(image_ + name.at); }
    bool operator()(const NameRef& a, const NameRef& b) const {
        const std::size_t common = std::min(a.length, b.length);
        const char* x = text(a);
        const char* y = text(b);
        for (std::size_t i = 0; i < common; ++i)
            if (nameKey(x[i]) != nameKey(y[i])) return nameKey(x[i]) < nameKey(y[i]);
        return a.length < b.length;
    }

private:
    const unsigned char* image_;
};

// Two entries for one file (names equal but for case) or a file that is also a folder of
// another entry: the installer would apply both to one place. n log n over the names; on a
// clash `offset` is the later entry's name.
const char* nameClash(const unsigned char* image, NameRef* names, std::size_t count, std::size_t& offset) {
    const NameOrder order(image);
    std::sort(names, names + count, order);
    for (std::size_t i = 1; i < count; ++i) {
        const NameRef& a = names[i - 1];
        const NameRef& b = names[i];
        const char* x = order.text(a);
        const char* y = order.text(b);
        bool prefix = a.length <= b.length;
        for (std::size_t k = 0; k < a.length && prefix; ++k) prefix = nameKey(x[k]) == nameKey(y[k]);
        if (!prefix || (a.length < b.length && y[a.length] != '\\')) continue;
        offset = std::max(a.at, b.at) - 4;  // its length field
        return a.length == b.length ? "two entries name the same file (names equal without regard to case)"
                                    : "an entry's name is a folder of another entry's file";
    }
    return nullptr;
}

class Reader {
public:
    Reader(const unsigned char* image, std::size_t size) : image_(image), size_(size) {}
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return size_ - pos_; }
    void seek(std::size_t pos) { pos_ = pos; }
    bool u32(std::uint32_t& value) {
        if (left() < 4) return false;
        value = le::u32(image_ + pos_);
        pos_ += 4;
        return true;
    }
    const unsigned char* here() const { return image_ + pos_; }
    void skip(std::size_t n) { pos_ += n; }

private:
    const unsigned char* image_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

struct Checker {
    Reader in;
    Verdict verdict{true, 0, nullptr};

    bool fail(std::size_t offset, const char* rule) {
        verdict = Verdict{false, offset, rule};
        return false;
    }

    // A length-prefixed string of at most `capacity` bytes that ends in its NUL.
    bool string(std::uint32_t capacity, const char* tooLong, const char*& text, std::uint32_t& length) {
        const std::size_t at = in.pos();
        if (!in.u32(length)) return fail(at, "string length runs past the end of the package");
        if (length > capacity) return fail(at, tooLong);
        if (length > in.left()) return fail(at, "string runs past the end of the package");
        text = reinterpret_cast<const char*>(in.here());
        if (length > 0 && text[length - 1] != '\0') return fail(at, "string does not end in its NUL");
        if (length == 0) text = "";
        in.skip(length);
        return true;
    }

    bool records(const EntryView& entry, std::uint32_t& recordCount) {
        const unsigned char* payload = entry.payload;
        const std::size_t payloadStart = in.pos() - entry.payloadSize;
        std::uint64_t coveredTo = entry.origSize;  // tail covered so far, for ascending records
        std::vector<std::pair<std::uint64_t, std::uint64_t>> outOfOrder;
        std::uint32_t at = 0;
        recordCount = 0;
        while (at < entry.payloadSize) {
            if (entry.payloadSize - at < kRecordHeaderSize)
                return fail(payloadStart + at, "partial record header at the end of a payload");
            const std::uint32_t length = le::u32(payload + at);
            const std::uint32_t offset = le::u32(payload + at + 4);
            if (length > entry.payloadSize - at - kRecordHeaderSize)
                return fail(payloadStart + at, "record data runs past the end of its payload");
            if (length > 0) {
                const std::uint64_t end = std::uint64_t{offset} + length;
                if (end > entry.newSize) return fail(payloadStart + at, "record reaches beyond the new file's size");
                if (offset <= coveredTo)
                    coveredTo = std::max(coveredTo, end);
                else if (end > entry.origSize)
                    outOfOrder.emplace_back(offset, end);
            }
            at += kRecordHeaderSize + length;
            ++recordCount;
        }
        if (entry.newSize > entry.origSize && coveredTo < entry.newSize) {
            // Records out of ascending order: sort what touches the tail and look again.
            std::sort(outOfOrder.begin(), outOfOrder.end());
            for (const auto& run : outOfOrder)
                if (run.first <= coveredTo) coveredTo = std::max(coveredTo, run.second);
            if (coveredTo < entry.newSize)
                return fail(entry.offset, "records do not cover the tail of a growing file");
        }
        return true;
    }

    bool entry(std::uint32_t index, EntryView& view) {
        view = EntryView{};
        view.index = index;
        view.offset = in.pos();
        if (in.left() < kEntryHeaderSize) return fail(in.pos(), "entry header runs past the end of the package");
        in.u32(view.newSize);
        in.u32(view.origSize);
        in.u32(view.origCrc);
        in.u32(view.reserved);
        const std::size_t nameAt = in.pos();
        if (!string(kNameCapacity, "entry name longer than its 512-byte buffer", view.name, view.nameLength))
            return false;
        if (const char* fault = nameFault(view.name, std::strlen(view.name))) return fail(nameAt, fault);
        const std::size_t sizeAt = in.pos();
        if (!in.u32(view.payloadSize)) return fail(sizeAt, "payload size runs past the end of the package");
        if (view.payloadSize > in.left()) return fail(sizeAt, "payload runs past the end of the package");
        view.payload = in.here();
        in.skip(view.payloadSize);
        if (view.reserved == kKindDelta) {
            if (const char* fault = delta::check(view.payload, view.payloadSize, view.origSize, view.newSize))
                return fail(sizeAt + 4, fault);
            return true;
        }
        if (view.reserved != kKindClassic) return fail(view.offset + 12, "entry kind is neither 0 nor 1");
        if (view.isNewFile()) {
            if (view.payloadSize != view.newSize)
                return fail(sizeAt, "new-file entry whose payload size differs from its new size");
            return true;
        }
        return records(view, view.recordCount);
    }
};

}  // namespace

bool storedNewCrc(const EntryView& entry, std::uint32_t& crc) {
    if (entry.reserved != kKindDelta) return false;
    crc = le::u32(entry.payload + delta::kCrcOffset);
    return true;
}

const char* nameFault(const char* name, std::size_t length) {
    if (length == 0) return "entry name is empty";
    if (name[0] != '\\') return "entry name does not begin with a backslash";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20) return "entry name holds a control character";
        if (c == ':') return "entry name holds a colon or a drive letter";
        if (c == '/') return "entry name holds a forward slash";
        if (std::strchr("<>\"|?*", c)) return "entry name holds a character Windows forbids in names";
    }
    const std::size_t suffixLength = sizeof kTempSuffix - 1;
    // Windows folders ignore case: ".~PT" names the same file as ".~pt".
    if (length >= suffixLength && win1251::equalIgnoringCase(name + length - suffixLength, kTempSuffix, suffixLength))
        return "entry name ends in the installer's temporary suffix .~pt";
    std::size_t start = 1;
    for (std::size_t i = 1; i <= length; ++i) {
        if (i == length || name[i] == '\\') {
            if (const char* fault = componentFault(name + start, i - start)) return fault;
            start = i + 1;
        }
    }
    return nullptr;
}

Verdict validate(const unsigned char* image, std::size_t size, HeaderView* header, EntryVisitor* visitor) {
    Checker check{Reader(image, size)};
    if (!image || size < kHeaderSize) {
        check.fail(0, "package shorter than its 132-byte header");
        return check.verdict;
    }
    // The readers' offsets are 32-bit: beyond 4 GiB they would wrap onto unchecked bytes.
    if (std::uint64_t{size} > kLargestPackage) {
        check.fail(0, "package larger than 4 GiB, beyond its 32-bit offsets");
        return check.verdict;
    }
    if (!std::memchr(image, 0, kTitleAreaSize)) {
        check.fail(0, "title does not end in a NUL inside its 128-byte area");
        return check.verdict;
    }
    HeaderView view{};
    view.title = reinterpret_cast<const char*>(image);
    view.entryCount = le::u32(image + kEntryCountOffset);
    check.in.seek(kHeaderSize);
    std::uint32_t length = 0;
    if (!check.string(kRegKeyCapacity, "registry key longer than its 128-byte buffer", view.regKey, length) ||
        !check.string(kRegValueCapacity, "registry value name longer than its 32-byte buffer", view.regValue, length))
        return check.verdict;
    view.entriesPos = check.in.pos();
    // Every entry takes at least 24 bytes: a count beyond that cannot be right.
    if (view.entryCount > check.in.left() / 24) {
        check.fail(kEntryCountOffset, "entry count larger than the package can hold");
        return check.verdict;
    }
    if (header) *header = view;
    // Every name's place, for the clash check once all entries passed theirs.
    std::unique_ptr<NameRef[]> names(new (std::nothrow) NameRef[view.entryCount ? view.entryCount : 1]);
    if (!names) {
        check.fail(kEntryCountOffset, "not enough memory to compare the entry names");
        return check.verdict;
    }
    for (std::uint32_t index = 0; index < view.entryCount; ++index) {
        EntryView entry;
        if (!check.entry(index, entry)) return check.verdict;
        names[index] = NameRef{static_cast<std::uint32_t>(entry.offset + kEntryHeaderSize + 4),
                               static_cast<std::uint16_t>(std::strlen(entry.name))};
        if (visitor && !visitor->visit(entry)) return check.verdict;
    }
    if (check.in.left() != 0) {
        check.fail(check.in.pos(), "bytes after the last entry (entry count too small)");
        return check.verdict;
    }
    std::size_t clashAt = 0;
    if (const char* clash = nameClash(image, names.get(), view.entryCount, clashAt)) check.fail(clashAt, clash);
    return check.verdict;
}

}  // namespace package
