// A read buffer in front of another open file: Read, Seek and Tell are
// answered from memory where they can be, so reading a file in small pieces
// with short seeks back costs one read of the wrapped file per buffer's worth
// instead of a system call or two per piece. Results (counts, positions, end
// of file, failures) are those the wrapped file would give for the same
// calls. The wrapped file is borrowed: it must outlive this object, and while
// wrapped it is used only through it (or after Discard()). The buffer holds
// what was read and where the file ended, so changes made to the file from
// outside show only after Discard(). Every other operation goes to the
// wrapped file; a Write lands at this object's position and drops the buffer.
#pragma once

#include "file/stream_file.h"

class BufferedFileClass : public StreamFileClass {
public:
    enum { DEFAULT_BUFFER_SIZE = 64 * 1024 };

    // Wraps file (not null) with a buffer of buffer_size bytes (the default
    // when not positive). Should the buffer not be had, every call goes
    // straight to the wrapped file.
    explicit BufferedFileClass(StreamFileClass* file, int buffer_size = DEFAULT_BUFFER_SIZE);
    // Frees the buffer; the wrapped file is not touched, so its own position
    // may lie ahead of this object's (use Discard() first to align it).
    ~BufferedFileClass() override;

    const char* Get_Name() const override;                      // 1
    void Set_Name(const char* name) override;                   // 2
    bool Create() override;                                     // 3
    bool Delete() override;                                     // 4
    bool Is_Available(bool forced = false) override;            // 5
    bool Is_Open() const override;                              // 6
    int Open(int rights = 1) override;                          // 7
    int Open_Named(const char* name, int rights = 1) override;  // 8
    // As the wrapped Read, served from the buffer and refilled a buffer's
    // worth at a time (larger reads go straight through).
    int Read(void* buffer, int size) override;  // 9
    // As the wrapped Seek; positions inside the buffer cost nothing, others
    // are handed on from this object's position.
    int Seek(int offset, int origin = 1) override;  // 10
    // This object's position, as the wrapped Tell would give it.
    int Tell() override;                                                 // 11
    int Size() override;                                                 // 12
    int Write(const void* buffer, int size) override;                    // 13
    void Close() override;                                               // 14
    unsigned int Get_Stamp() override;                                   // 15
    bool Set_Stamp(unsigned int stamp) override;                         // 16
    void On_Error(int code, bool can_retry, const char* name) override;  // 17
    HANDLE Get_Handle() const override;                                  // 18
    void Set_Window(int start, int length = -1) override;                // 19
    bool Has_Window() const override;                                    // 20

    // Moves the wrapped file to this object's position and forgets the
    // buffer, so the wrapped file may be used directly and outside changes
    // are seen.
    void Discard();

private:
    BufferedFileClass(const BufferedFileClass&) = delete;
    BufferedFileClass& operator=(const BufferedFileClass&) = delete;

    bool Engaged() const;
    bool Know_Position();
    bool Move_Wrapped_To(int position);
    void Forget();

    StreamFileClass* File;
    char* Buffer;
    int Buffer_Size;   // bytes read from the wrapped file at a time
    int Look_Behind;   // bytes kept from before a refill (room beyond Buffer_Size)
    int Buffer_Start;  // position of Buffer[0] in the wrapped file
    int Buffer_Count;  // bytes held; 0: nothing
    bool End_Known;    // the file ends where the buffer does
    int Position;      // this object's position, when Position_Known
    bool Position_Known;
    int Wrapped_Position;  // the wrapped file's own position, when Wrapped_Known
    bool Wrapped_Known;
};
