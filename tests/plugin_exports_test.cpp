// The Windows modules as the host's loader sees them: the plug-in DLL is a
// 32-bit DLL whose only export is Plugin_Init under that plain name (no C++
// mangling, no stdcall "_Plugin_Init@0"), and no module needs the MinGW
// runtime DLLs, so the server directory needs nothing beside our own files.
// Reads the PE headers from the files themselves, the way a loader does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// What the tests need from a PE file; empty optional fields mean the file
// could not be read that far.
struct PeImage {
    // Read fills the fields as it goes, so after a failure the earlier ones may be set while the
    // rest stay zero or empty.
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optional_magic = 0;
    std::vector<std::string> exports;
    std::vector<std::string> imports;  // DLL names, lower case
};

// Walks the headers by file offset, then follows the export and import tables by RVA, the address
// relative to where the image is loaded. Each read is bounds-checked and gives an empty optional
// past the end. Read appends to sections_, so use one reader for one Read.
class PeReader {
public:
    explicit PeReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    // Fills *image; false, with the reason in *error, when the file is not a
    // well-formed PE image.
    bool Read(PeImage* image, std::string* error) {
        // Lets a check set the reason and return false in one statement; error must not be null.
        const auto fail = [error](const char* why) {
            *error = why;
            return false;
        };
        // An empty optional compares unequal to any value, so a file shorter than two bytes fails
        // here too.
        if (U16(0) != 0x5A4D) return fail("no MZ header");
        // The four bytes at 0x3C hold the file offset of the PE signature.
        const auto pe = U32(0x3C);
        if (!pe || U32(*pe) != 0x00004550u) return fail("no PE signature");
        const size_t coff = *pe + 4;
        const auto machine = U16(coff), sections = U16(coff + 2), optional_size = U16(coff + 16),
                   characteristics = U16(coff + 18);
        if (!machine || !sections || !optional_size || !characteristics)
            return fail("short COFF header");
        image->machine = *machine;
        image->characteristics = *characteristics;

        // The COFF header is 20 bytes long and the optional header follows it directly.
        const size_t optional = coff + 20;
        const auto magic = U16(optional);
        if (!magic || (*magic != 0x10B && *magic != 0x20B)) return fail("bad optional header");
        image->optional_magic = *magic;
        // The directories start at 96 in PE32 and at 112 in PE32+, whose wider fields take 16 more
        // bytes. Their count is the four bytes just before, at 92 or 108.
        const size_t directories = optional + (*magic == 0x10B ? 96 : 112);
        const auto directory_count = U32(directories - 4);
        if (!directory_count) return fail("short optional header");

        // Found through the size the COFF header states, since the optional header's length
        // varies.
        const size_t section_table = optional + *optional_size;
        for (uint16_t i = 0; i < *sections; ++i) {
            const size_t at = section_table + 40u * i;
            const auto virtual_size = U32(at + 8), address = U32(at + 12), raw_size = U32(at + 16),
                       raw_offset = U32(at + 20);
            if (!virtual_size || !address || !raw_size || !raw_offset)
                return fail("short section table");
            // Either size may be the larger, as raw data is padded to the file alignment: 0x1234
            // virtual and 0x1400 raw bytes give 0x1400. The list must be complete before the
            // tables below are read, because Offset searches it.
            sections_.push_back({*address, std::max(*virtual_size, *raw_size), *raw_offset});
        }

        // Each directory is an RVA and a size, eight bytes in all; exports come first and imports
        // second. An RVA of zero means the module has no such table, which leaves the list empty
        // and is not an error.
        if (*directory_count > 0) {
            const auto rva = U32(directories), size = U32(directories + 4);
            if (!rva || !size) return fail("short data directories");
            if (*rva != 0 && !Read_Exports(*rva, &image->exports)) return fail("bad export table");
        }
        if (*directory_count > 1) {
            const auto rva = U32(directories + 8);
            if (!rva) return fail("short data directories");
            if (*rva != 0 && !Read_Imports(*rva, &image->imports)) return fail("bad import table");
        }
        return true;
    }

private:
    struct Section {
        uint32_t address, size, offset;
    };

    std::optional<uint32_t> U16(size_t at) const {
        // The second test catches wraparound: for the largest size_t, at + 2 is 1 and would pass
        // the first.
        if (at + 2 > bytes_.size() || at + 2 < at) return std::nullopt;
        return static_cast<uint32_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::optional<uint32_t> U32(size_t at) const {
        if (at + 4 > bytes_.size() || at + 4 < at) return std::nullopt;
        // Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 as
        // an int would reach the sign bit.
        return static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<uint32_t>(bytes_[at + 2]) << 16 |
               static_cast<uint32_t>(bytes_[at + 3]) << 24;
    }
    std::optional<size_t> Offset(uint32_t rva) const {
        for (const Section& s : sections_) {
            // Subtracting avoids the overflow that address + size could have in 32 bits. With a
            // section at address 0x1000 and file offset 0x400, RVA 0x1010 gives 0x410.
            if (rva >= s.address && rva - s.address < s.size) return s.offset + (rva - s.address);
        }
        return std::nullopt;
    }
    std::optional<std::string> Text(uint32_t rva) const {
        const auto at = Offset(rva);
        if (!at) return std::nullopt;
        std::string text;
        for (size_t i = *at; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) return text;
            text += static_cast<char>(bytes_[i]);
        }
        // The file ended before a terminating zero, so the name is cut off and counts as
        // unreadable.
        return std::nullopt;
    }

    bool Read_Exports(uint32_t rva, std::vector<std::string>* names) const {
        const auto at = Offset(rva);
        if (!at) return false;
        // In the export directory, +24 is the number of names and +32 the RVA of the table of name
        // pointers.
        const auto count = U32(*at + 24), table = U32(*at + 32);
        if (!count || !table) return false;
        for (uint32_t i = 0; i < *count; ++i) {
            // Two steps lead to a name: the table entry's RVA gives a place in the file, and the
            // RVA stored there gives the text. A failure in either step leaves name empty.
            const auto entry = Offset(*table + 4 * i);
            const auto name_rva = entry ? U32(*entry) : std::nullopt;
            const auto name = name_rva ? Text(*name_rva) : std::nullopt;
            if (!name) return false;
            names->push_back(*name);
        }
        return true;
    }

    bool Read_Imports(uint32_t rva, std::vector<std::string>* dlls) const {
        // The import table states no count. Its 20-byte descriptors end with one whose name RVA,
        // at +12, is zero; running out of readable data before that is an error.
        for (uint32_t descriptor = rva;; descriptor += 20) {
            const auto at = Offset(descriptor);
            const auto name_rva = at ? U32(*at + 12) : std::nullopt;
            if (!name_rva) return false;
            if (*name_rva == 0) return true;
            auto name = Text(*name_rva);
            if (!name) return false;
            // Windows ignores case in DLL names, so they are lowered here and the tests can
            // compare plainly. The unsigned char parameter keeps negative values away from
            // tolower.
            std::transform(name->begin(), name->end(), name->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            dlls->push_back(*name);
        }
    }

    std::vector<unsigned char> bytes_;
    std::vector<Section> sections_;
};

PeImage Load(const std::string& path) {
    // Binary mode matters on Windows, where text mode would translate line ends and shift every
    // offset.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    PeImage image;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The caller therefore goes on with whatever was read.
    EXPECT_TRUE(PeReader(std::move(bytes)).Read(&image, &error)) << path << ": " << error;
    return image;
}

const uint16_t MACHINE_I386 = 0x14C;
// A single bit among the characteristics, so it is tested with a mask, while the machine and the
// magic are compared whole.
const uint16_t FILE_DLL = 0x2000;
const uint16_t PE32_MAGIC = 0x10B;

TEST(PluginExportsTest, PluginDllIsA32BitDllExportingOnlyPluginInit) {
    const PeImage image = Load(BANK_PLUGIN_FILE);
    EXPECT_EQ(image.machine, MACHINE_I386);
    EXPECT_EQ(image.optional_magic, PE32_MAGIC);
    EXPECT_TRUE(image.characteristics & FILE_DLL);
    // A mangled or decorated name, or a second named export, would make the lists differ.
    EXPECT_EQ(image.exports, std::vector<std::string>{"Plugin_Init"});
}

TEST(PluginExportsTest, PluginDllLinksAgainstTheHostLibrary) {
    const PeImage image = Load(BANK_PLUGIN_FILE);
    std::string host = BANK_HOST_FILE_NAME;
    // Load returns import names in lower case, so the host's name has to be lowered to match.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(std::find(image.imports.begin(), image.imports.end(), host), image.imports.end());
}

class StaticRuntimeTest : public ::testing::TestWithParam<const char*> {};

// libgcc, libstdc++ and winpthread are linked into each module; a module that
// imports them would not load on a server that lacks MinGW's DLLs.
TEST_P(StaticRuntimeTest, ImportsNoMinGwRuntimeDll) {
    const PeImage image = Load(GetParam());
    EXPECT_EQ(image.machine, MACHINE_I386);
    // Without this, an empty list would let the loop below pass with nothing checked.
    EXPECT_FALSE(image.imports.empty());
    for (const std::string& dll : image.imports) {
        // Searching backwards from position 0 can match only at the start, so the result is 0 or
        // npos. The prefix is enough because the rest of the DLL's name varies between toolchains.
        EXPECT_EQ(dll.rfind("libgcc", 0), std::string::npos) << GetParam() << " imports " << dll;
        EXPECT_EQ(dll.rfind("libstdc++", 0), std::string::npos) << GetParam() << " imports " << dll;
        EXPECT_EQ(dll.rfind("libwinpthread", 0), std::string::npos)
            << GetParam() << " imports " << dll;
    }
}

// Runs the check once for each of the three modules, so a failure names the one at fault.
INSTANTIATE_TEST_SUITE_P(Modules, StaticRuntimeTest,
                         ::testing::Values(BANK_PLUGIN_FILE, BANK_HOST_FILE, BANK_SERVER_FILE));

}  // namespace
