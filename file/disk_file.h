// A file on disk over the Windows file functions, optionally restricted to a
// window (start offset and length) of the file. Every failure goes to
// On_Error, which does nothing: callers judge success by results alone.
#pragma once

#include "file/stream_file.h"
#include "host/string_class.h"

class DiskFileClass : public StreamFileClass {
public:
    DiskFileClass();
    ~DiskFileClass() override;  // 0: Close(), then the name is released

    const char* Get_Name() const override;                           // 1
    void Set_Name(const char* name) override;                        // 2
    bool Create() override;                                          // 3
    bool Delete() override;                                          // 4
    bool Is_Available(bool forced = false) override;                 // 5
    bool Is_Open() const override;                                   // 6
    int Open(int rights = 1) override;                               // 7
    int Open_Named(const char* name, int rights = 1) override;       // 8
    int Read(void* buffer, int size) override;                       // 9
    int Seek(int offset, int origin = 1) override;                   // 10
    int Size() override;                                             // 12
    int Write(const void* buffer, int size) override;                // 13
    void Close() override;                                           // 14
    unsigned int Get_Stamp() override;                               // 15
    bool Set_Stamp(unsigned int stamp) override;                    // 16
    void On_Error(int code, bool can_retry, const char* name) override;  // 17
    HANDLE Get_Handle() const override;                              // 18
    void Set_Window(int start, int length = -1) override;            // 19
    bool Has_Window() const override;                                // 20
    virtual void Adopt_Handle(HANDLE handle, int rights);            // 21
    virtual void Release_Handle();                                   // 22
    // Writes everything the system holds for the open file through to the
    // disk. False when the file is closed or the system reports a failure.
    virtual bool Flush();                                            // 23

    // Replaces the file target by the closed file replacement in one step
    // that survives a crash: afterwards target holds either its old bytes or
    // all of replacement's. On failure both files stay as they were.
    static bool Replace_File(const char* replacement, const char* target);

    int Rights;
    int Window_Start;
    int Window_Length;
    HANDLE Handle;
    StringClass File_Name;
};
