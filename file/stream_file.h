// The abstract file: every file operation as a virtual operation, in a fixed
// slot order. A few have defaults here; the rest are for implementations.
#pragma once

#include "file/win32.h"
#include "host/memory.h"

// Rights for Open: reads and writes, sharing nothing, creating the file when
// missing; reads, sharing reading, the file must exist; writes, sharing
// nothing, creating or emptying the file.
const int RIGHTS_READ_WRITE = 0;
const int RIGHTS_READ = 1;
const int RIGHTS_WRITE = 2;

// Origins for Seek (the Windows move methods).
const int ORIGIN_START = 0;
const int ORIGIN_CURRENT = 1;
const int ORIGIN_END = 2;

class StreamFileClass : public HostObjectClass {
public:
    virtual ~StreamFileClass() {}                                            // 0
    virtual const char* Get_Name() const = 0;                                // 1
    virtual void Set_Name(const char* name) = 0;                             // 2
    virtual bool Create() = 0;                                               // 3
    virtual bool Delete() = 0;                                               // 4
    virtual bool Is_Available(bool forced = false) = 0;                      // 5
    virtual bool Is_Open() const = 0;                                        // 6
    virtual int Open(int rights = RIGHTS_READ) = 0;                          // 7
    virtual int Open_Named(const char* name, int rights = RIGHTS_READ) = 0;  // 8
    virtual int Read(void* buffer, int size) = 0;                            // 9
    virtual int Seek(int offset, int origin = ORIGIN_CURRENT) = 0;           // 10
    virtual int Tell() { return Seek(0, ORIGIN_CURRENT); }                   // 11
    virtual int Size() = 0;                                                  // 12
    virtual int Write(const void* buffer, int size) = 0;                     // 13
    virtual void Close() = 0;                                                // 14
    virtual unsigned int Get_Stamp() { return 0; }                           // 15
    virtual bool Set_Stamp(unsigned int) { return false; }                   // 16
    virtual void On_Error(int code, bool can_retry, const char* name) = 0;   // 17
    virtual HANDLE Get_Handle() const { return INVALID_HANDLE_VALUE; }       // 18
    virtual void Set_Window(int start, int length = -1) = 0;                 // 19
    virtual bool Has_Window() const = 0;                                     // 20
};

// Reads from the file's position until size bytes are in buffer or a read
// gives none (the end, or a failure); returns the count read.
inline int Read_Up_To(StreamFileClass& file, void* buffer, int size) {
    int length = 0;
    while (length < size) {
        const int got = file.Read(static_cast<char*>(buffer) + length, size - length);
        if (got <= 0) break;
        length += got;
    }
    return length;
}
