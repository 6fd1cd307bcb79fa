// A file object over bytes already in memory, read only: lets the ledger's
// own line reader go over a file the tool has read once.
#pragma once

#include <string>

#include "file/stream_file.h"

namespace admin {

class MemoryFileClass : public StreamFileClass {
public:
    // bytes are borrowed and must outlive the object.
    explicit MemoryFileClass(const std::string& bytes) : bytes_(bytes) {}

    const char* Get_Name() const override { return ""; }
    void Set_Name(const char*) override {}
    bool Create() override { return false; }
    bool Delete() override { return false; }
    bool Is_Available(bool = false) override { return true; }
    bool Is_Open() const override { return true; }
    int Open(int rights = RIGHTS_READ) override { return rights == RIGHTS_READ ? 1 : 0; }
    int Open_Named(const char*, int rights = RIGHTS_READ) override { return Open(rights); }
    int Read(void* buffer, int size) override;
    int Seek(int offset, int origin = ORIGIN_CURRENT) override;
    int Size() override { return static_cast<int>(bytes_.size()); }
    int Write(const void*, int) override { return 0; }
    void Close() override {}
    void On_Error(int, bool, const char*) override {}
    void Set_Window(int, int = -1) override {}
    bool Has_Window() const override { return false; }

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

}  // namespace admin
