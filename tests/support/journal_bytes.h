// Journals built record by record for the reader's tests, and the changes a
// reader yields, as plain values.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "journal/journal_reader.h"

namespace testing_support {

// The bytes of a journal and where each of its frames starts.
struct JournalBytes {
    std::string bytes;
    // One entry for each call that appends, so several frames given to Raw together count as one.
    std::vector<size_t> starts;
    // The number the next Change or Save takes. A header sets it but uses none: after Header with
    // first 5, a Change gets 5 and a Save 6.
    uint64_t sequence = 1;

    // identity: JOURNAL_IDENTITY_BYTES bytes, or null for none (zeros).
    JournalBytes& Header(const JournalMarkClass& data_file, uint64_t first = 1,
                         const unsigned char* identity = nullptr) {
        sequence = first;
        return Put(JOURNAL_HEADER_FRAME, [&](unsigned char* out) {
            return Journal_Encode_Header(out, first, data_file, identity);
        });
    }
    // The header earlier builds wrote (version 1: no identity), by hand, as
    // the format comment gives it.
    JournalBytes& Header_Version_1(const JournalMarkClass& data_file, uint64_t first = 1) {
        sequence = first;
        std::string frame("MBJH", 4);
        // Writes the low byte first, whatever the machine's own order: put(1, 4) appends 01 00 00
        // 00.
        auto put = [&frame](uint64_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) frame.push_back(static_cast<char>(value >> (8 * i)));
        };
        put(JOURNAL_HEADER_BODY_VERSION_1, 4);
        put(1, 4);
        put(first, 8);
        // A data file that does not exist is written as flag 0 with size and checksum 0, whatever
        // the mark's other fields hold.
        put(data_file.Exists ? 1 : 0, 1);
        put(data_file.Exists ? data_file.Size : 0, 8);
        put(data_file.Exists ? data_file.Checksum : 0, 4);
        // The checksum covers everything before it, the four opening bytes included: 33 bytes,
        // which makes a frame of 37. It is computed before put appends to the frame.
        put(Crc32c(frame.data(), frame.size()), 4);
        return Raw(frame);
    }
    JournalBytes& Change(const std::string& key, const std::string& name, int64_t balance) {
        // The number is copied out because sequence has already moved on when the encoder runs.
        const uint64_t number = sequence++;
        return Put(Journal_Change_Frame_Size(key.size(), name.size()), [&](unsigned char* out) {
            return Journal_Encode_Change(out, number, key.data(), key.size(), name.data(),
                                         name.size(), balance);
        });
    }
    JournalBytes& Save(const JournalMarkClass& new_file) {
        const uint64_t number = sequence++;
        return Put(JOURNAL_SAVE_FRAME,
                   [&](unsigned char* out) { return Journal_Encode_Save(out, number, new_file); });
    }
    // Appends the bytes unchecked, so a test can add damaged or partial frames. It leaves sequence
    // alone: a numbered record added this way is not counted.
    JournalBytes& Raw(const std::string& more) {
        starts.push_back(bytes.size());
        bytes += more;
        return *this;
    }
    // Where frame i ends (the next one starts).
    size_t End_Of(size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : bytes.size(); }

private:
    template <typename Encode>
    JournalBytes& Put(size_t size, Encode encode) {
        // size is the room given to the encoder, which returns the length it used; the resize cuts
        // the frame to that. The start is noted before appending, while bytes.size() is still the
        // frame's offset.
        std::string frame(size, '\0');
        const size_t length = encode(reinterpret_cast<unsigned char*>(&frame[0]));
        frame.resize(length);
        starts.push_back(bytes.size());
        bytes += frame;
        return *this;
    }
};

// A change with its own copies of key and name, so that it can be kept and compared after the
// reader has moved on.
struct Change {
    uint64_t sequence;
    std::string key, name;
    int64_t balance;
    bool operator==(const Change& other) const {
        return sequence == other.sequence && key == other.key && name == other.name &&
               balance == other.balance;
    }
};

// GoogleTest finds this by its name and uses it to print a Change in a failure message. Key and
// name are cut to 16 bytes to keep long ones readable.
inline void PrintTo(const Change& change, std::ostream* out) {
    *out << "{" << change.sequence << ", key of " << change.key.size() << " bytes \""
         << change.key.substr(0, 16) << "\", name \"" << change.name.substr(0, 16) << "\", "
         << change.balance << "}";
}

// Reads until Next_Change returns false. The result holds only the changes, not why the reading
// stopped.
inline std::vector<Change> Changes_Of(JournalReaderClass& reader) {
    std::vector<Change> changes;
    JournalChangeClass change;
    while (reader.Next_Change(&change)) {
        // Built from pointer and length, so zero bytes inside a key or a name are kept.
        changes.push_back(Change{change.Sequence, std::string(change.Key, change.Key_Length),
                                 std::string(change.Name, change.Name_Length), change.Balance});
    }
    return changes;
}

// The reader borrows the bytes: a temporary would be gone before it is read.
inline JournalReaderClass Reader_Of(const std::string& bytes, const JournalMarkClass& data_file,
                                    const unsigned char* identity = nullptr) {
    return JournalReaderClass(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              data_file, identity);
}
// A temporary string prefers this overload to the const one, so such a call does not compile.
JournalReaderClass Reader_Of(std::string&& bytes, const JournalMarkClass& data_file,
                             const unsigned char* identity = nullptr) = delete;

}  // namespace testing_support
