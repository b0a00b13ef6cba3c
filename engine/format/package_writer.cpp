// Serialises a patch package.
#include "format/package_writer.h"

#include <algorithm>

#include "format/package.h"

namespace package {

PackageWriter::PackageWriter(const std::string& title, const std::string& regKey,
                             const std::string& regValue)
    : bytes_(kHeaderSize, 0) {
    std::copy_n(title.begin(), std::min<std::size_t>(title.size(), kTitleAreaSize - 1), bytes_.begin());
    putString(bytes_, regKey);
    putString(bytes_, regValue);
}

void PackageWriter::putString(std::vector<unsigned char>& out, const std::string& text) {
    le::append32(out, static_cast<std::uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

std::vector<unsigned char> PackageWriter::encodeRecords(const std::vector<Record>& records) {
    std::vector<unsigned char> payload;
    for (const Record& record : records) {
        le::append32(payload, static_cast<std::uint32_t>(record.data.size()));
        le::append32(payload, record.offset);
        payload.insert(payload.end(), record.data.begin(), record.data.end());
    }
    return payload;
}

void PackageWriter::putEntryStart(std::uint32_t newSize, std::uint32_t origSize, std::uint32_t origCrc,
                                  const std::string& name, std::uint32_t payloadSize, std::uint32_t kind) {
    le::append32(bytes_, newSize);
    le::append32(bytes_, origSize);
    le::append32(bytes_, origCrc);
    le::append32(bytes_, kind);
    putString(bytes_, name);
    le::append32(bytes_, payloadSize);
    ++entryCount_;
}

void PackageWriter::addDiffEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                 std::uint32_t newSize, const std::vector<Record>& records) {
    addRawEntry(newSize, origSize, origCrc, name, encodeRecords(records));
}

void PackageWriter::addDiffEntryFromNewFile(const std::string& name, std::uint32_t origSize,
                                            std::uint32_t origCrc, const unsigned char* newContent,
                                            std::uint32_t newSize, const std::vector<RecordRange>& records) {
    std::size_t payloadSize = 0;
    for (const RecordRange& record : records) payloadSize += kRecordHeaderSize + record.length;
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(payloadSize));
    bytes_.reserve(bytes_.size() + payloadSize);
    for (const RecordRange& record : records) {
        le::append32(bytes_, record.length);
        le::append32(bytes_, record.offset);
        bytes_.insert(bytes_.end(), newContent + record.offset, newContent + record.offset + record.length);
    }
}

void PackageWriter::addCheckedEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                    std::uint32_t newSize, const std::vector<Record>& records, std::uint32_t newCrc) {
    std::vector<unsigned char> payload = encodeRecords(records);
    le::append32(payload, newCrc);
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(payload.size()), kKindChecked);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void PackageWriter::startCheckedEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                      std::uint32_t newSize, std::uint32_t payloadSize) {
    putEntryStart(newSize, origSize, origCrc, name, payloadSize, kKindChecked);
}

void PackageWriter::addNewFileEntry(const std::string& name, const unsigned char* content, std::uint32_t size) {
    putEntryStart(size, 0, 0, name, size);
    bytes_.insert(bytes_.end(), content, content + size);
}

void PackageWriter::addRawEntry(std::uint32_t newSize, std::uint32_t origSize, std::uint32_t origCrc,
                                const std::string& name, const std::vector<unsigned char>& payload) {
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void PackageWriter::addDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                  std::uint32_t newSize, const std::vector<unsigned char>& payload) {
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(payload.size()), kKindDelta);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void PackageWriter::startDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                    std::uint32_t newSize, std::uint32_t payloadSize) {
    putEntryStart(newSize, origSize, origCrc, name, payloadSize, kKindDelta);
}

void PackageWriter::startSourceDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                          std::uint32_t newSize, const std::string& sourceName,
                                          std::uint32_t sourceSize, std::uint32_t sourceCrc,
                                          std::uint32_t payloadSize) {
    std::vector<unsigned char> fields;
    putString(fields, sourceName);
    le::append32(fields, sourceSize);
    le::append32(fields, sourceCrc);
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(fields.size() + payloadSize),
                  kKindSourceDelta);
    bytes_.insert(bytes_.end(), fields.begin(), fields.end());
}

void PackageWriter::addSourceDeltaEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc,
                                        std::uint32_t newSize, const std::string& sourceName,
                                        std::uint32_t sourceSize, std::uint32_t sourceCrc,
                                        const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> fields;
    putString(fields, sourceName);
    le::append32(fields, sourceSize);
    le::append32(fields, sourceCrc);
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(fields.size() + payload.size()),
                  kKindSourceDelta);
    bytes_.insert(bytes_.end(), fields.begin(), fields.end());
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void PackageWriter::addVariantsEntry(const std::string& name, std::uint32_t newSize, std::uint32_t newCrc,
                                     const std::vector<unsigned char>& full, const std::vector<Variant>& variants,
                                     bool repairs) {
    std::vector<unsigned char> payload;
    le::append32(payload, newCrc);
    le::append32(payload, static_cast<std::uint32_t>(variants.size()));
    le::append32(payload, static_cast<std::uint32_t>(full.size()));
    le::append32(payload, repairs && !full.empty() ? 1 : 0);
    payload.insert(payload.end(), full.begin(), full.end());
    for (const Variant& v : variants) {
        le::append32(payload, v.oldSize);
        le::append32(payload, v.oldCrc);
        le::append32(payload, v.kind);
        le::append32(payload, static_cast<std::uint32_t>(v.payload.size()));
        payload.insert(payload.end(), v.payload.begin(), v.payload.end());
    }
    const std::uint32_t origSize = variants.empty() ? 0 : variants.front().oldSize;
    const std::uint32_t origCrc = variants.empty() ? 0 : variants.front().oldCrc;
    putEntryStart(newSize, origSize, origCrc, name, static_cast<std::uint32_t>(payload.size()), kKindVariants);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void PackageWriter::addRemovalVariantsEntry(const std::string& name,
                                            const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    std::vector<unsigned char> payload;
    le::append32(payload, static_cast<std::uint32_t>(pairs.size()));
    for (const auto& pair : pairs) {
        le::append32(payload, pair.first);
        le::append32(payload, pair.second);
    }
    putEntryStart(0, pairs.empty() ? 0 : pairs.front().first, pairs.empty() ? 0 : pairs.front().second, name,
                  static_cast<std::uint32_t>(payload.size()), kKindRemovalVariants);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
}

void PackageWriter::addRemovalEntry(const std::string& name, std::uint32_t origSize, std::uint32_t origCrc) {
    putEntryStart(0, origSize, origCrc, name, 0, kKindRemoval);
}

void PackageWriter::addFolderEntry(const std::string& name) { putEntryStart(0, 0, 0, name, 0, kKindFolder); }

std::vector<unsigned char> PackageWriter::image() const {
    std::vector<unsigned char> whole = bytes_;
    le::put32(whole.data() + kEntryCountOffset, entryCount_);
    return whole;
}

}  // namespace package
