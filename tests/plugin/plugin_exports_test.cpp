// The modules as the host's loader sees them, read from the files themselves
// the way a loader does.
//
// Windows: the plug-in DLL is a 32-bit DLL whose only export is Plugin_Init
// under that plain name (no C++ mangling, no stdcall "_Plugin_Init@0"), and
// no module needs the MinGW runtime DLLs, so the server directory needs
// nothing beside our own files.
//
// Linux: the shipped module's dynamic symbol table defines Plugin_Init and
// nothing else of ours, the linker's own marks apart; its test build adds
// the file layer's fault switch and nothing more.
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

#if defined(_WIN32)

// What the tests need from a PE file; empty optional fields mean the file
// could not be read that far.
struct PeImage {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optional_magic = 0;
    std::vector<std::string> exports;
    std::vector<std::string> imports;  // DLL names, lower case
};

class PeReader {
public:
    explicit PeReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    // Fills *image; false, with the reason in *error, when the file is not a
    // well-formed PE image.
    bool Read(PeImage* image, std::string* error) {
        const auto fail = [error](const char* why) {
            *error = why;
            return false;
        };
        if (U16(0) != 0x5A4D) return fail("no MZ header");
        const auto pe = U32(0x3C);
        if (!pe || U32(*pe) != 0x00004550u) return fail("no PE signature");
        const size_t coff = *pe + 4;
        const auto machine = U16(coff), sections = U16(coff + 2), optional_size = U16(coff + 16),
                   characteristics = U16(coff + 18);
        if (!machine || !sections || !optional_size || !characteristics)
            return fail("short COFF header");
        image->machine = *machine;
        image->characteristics = *characteristics;

        const size_t optional = coff + 20;
        const auto magic = U16(optional);
        if (!magic || (*magic != 0x10B && *magic != 0x20B)) return fail("bad optional header");
        image->optional_magic = *magic;
        const size_t directories = optional + (*magic == 0x10B ? 96 : 112);
        const auto directory_count = U32(directories - 4);
        if (!directory_count) return fail("short optional header");

        const size_t section_table = optional + *optional_size;
        for (uint16_t i = 0; i < *sections; ++i) {
            const size_t at = section_table + 40u * i;
            const auto virtual_size = U32(at + 8), address = U32(at + 12), raw_size = U32(at + 16),
                       raw_offset = U32(at + 20);
            if (!virtual_size || !address || !raw_size || !raw_offset)
                return fail("short section table");
            sections_.push_back({*address, std::max(*virtual_size, *raw_size), *raw_offset});
        }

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
        if (at + 2 > bytes_.size() || at + 2 < at) return std::nullopt;
        return static_cast<uint32_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::optional<uint32_t> U32(size_t at) const {
        if (at + 4 > bytes_.size() || at + 4 < at) return std::nullopt;
        return static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<uint32_t>(bytes_[at + 2]) << 16 |
               static_cast<uint32_t>(bytes_[at + 3]) << 24;
    }
    std::optional<size_t> Offset(uint32_t rva) const {
        for (const Section& s : sections_) {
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
        return std::nullopt;
    }

    bool Read_Exports(uint32_t rva, std::vector<std::string>* names) const {
        const auto at = Offset(rva);
        if (!at) return false;
        const auto count = U32(*at + 24), table = U32(*at + 32);
        if (!count || !table) return false;
        for (uint32_t i = 0; i < *count; ++i) {
            const auto entry = Offset(*table + 4 * i);
            const auto name_rva = entry ? U32(*entry) : std::nullopt;
            const auto name = name_rva ? Text(*name_rva) : std::nullopt;
            if (!name) return false;
            names->push_back(*name);
        }
        return true;
    }

    bool Read_Imports(uint32_t rva, std::vector<std::string>* dlls) const {
        for (uint32_t descriptor = rva;; descriptor += 20) {
            const auto at = Offset(descriptor);
            const auto name_rva = at ? U32(*at + 12) : std::nullopt;
            if (!name_rva) return false;
            if (*name_rva == 0) return true;
            auto name = Text(*name_rva);
            if (!name) return false;
            std::transform(name->begin(), name->end(), name->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            dlls->push_back(*name);
        }
    }

    std::vector<unsigned char> bytes_;
    std::vector<Section> sections_;
};

PeImage Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    PeImage image;
    std::string error;
    EXPECT_TRUE(PeReader(std::move(bytes)).Read(&image, &error)) << path << ": " << error;
    return image;
}

const uint16_t MACHINE_I386 = 0x14C;
const uint16_t FILE_DLL = 0x2000;
const uint16_t PE32_MAGIC = 0x10B;

TEST(PluginExportsTest, PluginDllIsA32BitDllExportingOnlyPluginInit) {
    const PeImage image = Load(BANK_PLUGIN_FILE);
    EXPECT_EQ(image.machine, MACHINE_I386);
    EXPECT_EQ(image.optional_magic, PE32_MAGIC);
    EXPECT_TRUE(image.characteristics & FILE_DLL);
    EXPECT_EQ(image.exports, std::vector<std::string>{"Plugin_Init"});
}

TEST(PluginExportsTest, PluginDllLinksAgainstTheHostLibrary) {
    const PeImage image = Load(BANK_PLUGIN_FILE);
    std::string host = BANK_HOST_FILE_NAME;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(std::find(image.imports.begin(), image.imports.end(), host), image.imports.end());
}

// libpq is loaded at run time, only for the database store: a module that
// imported it would not load on a server without it, file store or not.
TEST(PluginExportsTest, PluginDllDoesNotImportLibpq) {
    const PeImage image = Load(BANK_PLUGIN_FILE);
    EXPECT_FALSE(image.imports.empty());
    for (const std::string& dll : image.imports) EXPECT_EQ(dll.find("libpq"), std::string::npos);
}

class StaticRuntimeTest : public ::testing::TestWithParam<const char*> {};

// libgcc, libstdc++ and winpthread are linked into each module; a module that
// imports them would not load on a server that lacks MinGW's DLLs.
TEST_P(StaticRuntimeTest, ImportsNoMinGwRuntimeDll) {
    const PeImage image = Load(GetParam());
    EXPECT_EQ(image.machine, MACHINE_I386);
    EXPECT_FALSE(image.imports.empty());
    for (const std::string& dll : image.imports) {
        EXPECT_EQ(dll.rfind("libgcc", 0), std::string::npos) << GetParam() << " imports " << dll;
        EXPECT_EQ(dll.rfind("libstdc++", 0), std::string::npos) << GetParam() << " imports " << dll;
        EXPECT_EQ(dll.rfind("libwinpthread", 0), std::string::npos)
            << GetParam() << " imports " << dll;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, StaticRuntimeTest,
                         ::testing::Values(BANK_PLUGIN_FILE, BANK_HOST_FILE, BANK_SERVER_FILE));

#else

// The names an ELF file's dynamic symbol table defines, as
// `nm -D --defined-only` lists them: every entry but the null one whose
// section index is not SHN_UNDEF. Little-endian ELF32 and ELF64. False, with
// the reason in *error, when the file is not a well-formed ELF image.
class ElfReader {
public:
    explicit ElfReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    bool Defined_Dynamic_Symbols(std::vector<std::string>* names, std::string* error) const {
        const auto fail = [error](const char* why) {
            *error = why;
            return false;
        };
        if (bytes_.size() < 16 || bytes_[0] != 0x7F || bytes_[1] != 'E' || bytes_[2] != 'L' ||
            bytes_[3] != 'F')
            return fail("no ELF header");
        const bool wide = bytes_[4] == 2;
        if (bytes_[4] != 1 && !wide) return fail("unknown ELF class");
        if (bytes_[5] != 1) return fail("not little-endian");
        const auto section_table = Word(wide, 0x28, 0x20);
        const auto entry_size = U16(wide ? 0x3A : 0x2E), count = U16(wide ? 0x3C : 0x30);
        if (!section_table || !entry_size || !count) return fail("short ELF header");

        bool found = false;
        for (uint32_t i = 0; i < *count; ++i) {
            const size_t header = *section_table + size_t{*entry_size} * i;
            const auto type = U32(header + 4);
            if (!type) return fail("short section table");
            if (*type != SHT_DYNSYM) continue;
            found = true;
            const auto offset = Word(wide, header + 0x18, header + 0x10);
            const auto size = Word(wide, header + 0x20, header + 0x14);
            const auto link = U32(header + (wide ? 0x28 : 0x18));
            const auto symbol_size = Word(wide, header + 0x38, header + 0x24);
            if (!offset || !size || !link || !symbol_size || *symbol_size == 0)
                return fail("bad dynamic symbol section");
            if (*link >= *count) return fail("bad dynamic string section");
            const size_t strings_header = *section_table + size_t{*entry_size} * *link;
            const auto strings = Word(wide, strings_header + 0x18, strings_header + 0x10);
            if (!strings) return fail("bad dynamic string section");
            for (uint64_t at = *symbol_size; at + *symbol_size <= *size; at += *symbol_size) {
                const size_t symbol = *offset + at;
                const auto name = U32(symbol);
                const auto section = U16(symbol + (wide ? 6 : 14));
                if (!name || !section) return fail("short dynamic symbol table");
                if (*section == SHN_UNDEF) continue;
                const auto text = Text(*strings + *name);
                if (!text) return fail("bad symbol name");
                names->push_back(*text);
            }
        }
        if (!found) return fail("no dynamic symbol table");
        return true;
    }

private:
    static const uint32_t SHT_DYNSYM = 11;
    static const uint32_t SHN_UNDEF = 0;

    std::optional<uint64_t> Bytes(size_t at, int count) const {
        if (at + count > bytes_.size() || at + count < at) return std::nullopt;
        uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes_[at + i];
        return value;
    }
    std::optional<uint32_t> U16(size_t at) const {
        const auto value = Bytes(at, 2);
        return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
    }
    std::optional<uint32_t> U32(size_t at) const {
        const auto value = Bytes(at, 4);
        return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
    }
    // An address or size field: 8 bytes at wide_at in ELF64, 4 at narrow_at in ELF32.
    std::optional<uint64_t> Word(bool wide, size_t wide_at, size_t narrow_at) const {
        return wide ? Bytes(wide_at, 8) : Bytes(narrow_at, 4);
    }
    std::optional<std::string> Text(uint64_t at) const {
        std::string text;
        for (uint64_t i = at; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) return text;
            text += static_cast<char>(bytes_[i]);
        }
        return std::nullopt;
    }

    std::vector<unsigned char> bytes_;
};

// The module's defined dynamic symbols, less the marks the linker puts in
// every shared object, sorted.
std::vector<std::string> Own_Exports(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    std::string error;
    EXPECT_TRUE(ElfReader(std::move(bytes)).Defined_Dynamic_Symbols(&names, &error))
        << path << ": " << error;
    const std::vector<std::string> linker_marks = {"_init", "_fini", "_edata", "_end",
                                                   "__bss_start"};
    std::vector<std::string> own;
    for (const std::string& name : names) {
        if (std::find(linker_marks.begin(), linker_marks.end(), name) == linker_marks.end())
            own.push_back(name);
    }
    std::sort(own.begin(), own.end());
    return own;
}

TEST(PluginExportsTest, ModuleExportsOnlyPluginInit) {
    EXPECT_EQ(Own_Exports(BANK_PLUGIN_FILE), std::vector<std::string>{"Plugin_Init"});
}

// The test build shows the fault switch's calls (C++ names, mangled) and
// nothing else of the layer or the ledger; the shipped module shows none.
TEST(PluginExportsTest, OnlyTheTestModuleExportsTheFaultSwitch) {
    const std::vector<std::string> exports = Own_Exports(BANK_FAULTS_PLUGIN_FILE);
    ASSERT_NE(std::find(exports.begin(), exports.end(), "Plugin_Init"), exports.end());
    int switch_calls = 0;
    for (const std::string& name : exports) {
        if (name == "Plugin_Init") continue;
        EXPECT_NE(name.find("Posix_Fault_"), std::string::npos) << name;
        ++switch_calls;
    }
    // Arm, Short_Write, Short_Read, Late_Move, Calls, Injected, Reset, Open_Handles.
    EXPECT_GE(switch_calls, 8);
    for (const std::string& name : Own_Exports(BANK_PLUGIN_FILE))
        EXPECT_EQ(name.find("Posix_Fault"), std::string::npos) << name;
}

#endif

}  // namespace
