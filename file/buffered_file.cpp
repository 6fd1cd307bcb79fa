#include "file/buffered_file.h"

#include <string.h>

BufferedFileClass::BufferedFileClass(StreamFileClass* file, int buffer_size)
    : File(file),
      Buffer(nullptr),
      Buffer_Size(buffer_size > 0 ? buffer_size : DEFAULT_BUFFER_SIZE),
      Look_Behind(Buffer_Size / 16 > 0 ? Buffer_Size / 16 : 1),
      Buffer_Start(0),
      Buffer_Count(0),
      End_Known(false),
      Position(0),
      Position_Known(false),
      Wrapped_Position(0),
      Wrapped_Known(false) {
    Buffer = static_cast<char*>(
        Mem_Alloc(static_cast<size_t>(Buffer_Size) + static_cast<size_t>(Look_Behind)));
}

BufferedFileClass::~BufferedFileClass() { Mem_Free(Buffer); }

bool BufferedFileClass::Engaged() const { return Buffer != nullptr && File->Is_Open(); }

// Learns the position from the wrapped file the first time it is needed.
bool BufferedFileClass::Know_Position() {
    if (Position_Known) return true;
    const int position = File->Tell();
    if (position < 0) return false;
    Position = position;
    Position_Known = true;
    Wrapped_Position = position;
    Wrapped_Known = true;
    return true;
}

bool BufferedFileClass::Move_Wrapped_To(int position) {
    if (Wrapped_Known && Wrapped_Position == position) return true;
    const int reached = File->Seek(position, 0);
    Wrapped_Known = reached >= 0;
    Wrapped_Position = reached;
    return reached == position;
}

void BufferedFileClass::Forget() {
    Buffer_Count = 0;
    End_Known = false;
    Position_Known = false;
    Wrapped_Known = false;
}

void BufferedFileClass::Discard() {
    if (Engaged() && Position_Known) Move_Wrapped_To(Position);
    Forget();
}

const char* BufferedFileClass::Get_Name() const { return File->Get_Name(); }

void BufferedFileClass::Set_Name(const char* name) {
    Forget();
    File->Set_Name(name);
}

bool BufferedFileClass::Create() {
    Forget();
    return File->Create();
}

bool BufferedFileClass::Delete() {
    Forget();
    return File->Delete();
}

bool BufferedFileClass::Is_Available(bool forced) {
    if (!File->Is_Open()) Forget();
    return File->Is_Available(forced);
}

bool BufferedFileClass::Is_Open() const { return File->Is_Open(); }

int BufferedFileClass::Open(int rights) {
    Forget();
    return File->Open(rights);
}

int BufferedFileClass::Open_Named(const char* name, int rights) {
    Forget();
    return File->Open_Named(name, rights);
}

int BufferedFileClass::Read(void* buffer, int size) {
    if (!Engaged() || !Know_Position()) {
        Forget();
        return File->Read(buffer, size);
    }
    if (size <= 0) return 0;
    char* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < size) {
        const int buffer_end = Buffer_Start + Buffer_Count;
        if (Buffer_Count > 0 && Position >= Buffer_Start && Position < buffer_end) {
            int count = buffer_end - Position;
            if (count > size - done) count = size - done;
            memcpy(out + done, Buffer + (Position - Buffer_Start), static_cast<size_t>(count));
            Position += count;
            done += count;
            continue;
        }
        // The end the last short fill met holds until Discard(), as the
        // bytes before it do.
        if (End_Known && Position >= buffer_end) break;
        if (!Move_Wrapped_To(Position)) break;
        const int wanted = size - done;
        if (wanted >= Buffer_Size) {
            // Too big to be worth copying twice: straight into the caller's.
            const int count = File->Read(out + done, wanted);
            if (count <= 0) break;
            Position += count;
            Wrapped_Position = Position;
            done += count;
            break;
        }
        // Reading on from the buffer's end keeps its tail, so that a short
        // step back after a read across the end is still answered here.
        int kept = 0;
        if (Buffer_Count > 0 && Position == Buffer_Start + Buffer_Count) {
            kept = Buffer_Count < Look_Behind ? Buffer_Count : Look_Behind;
            memmove(Buffer, Buffer + (Buffer_Count - kept), static_cast<size_t>(kept));
        }
        const int count = File->Read(Buffer + kept, Buffer_Size);
        Buffer_Start = Position - kept;
        Buffer_Count = kept + (count > 0 ? count : 0);
        Wrapped_Position = Buffer_Start + Buffer_Count;
        End_Known = count < Buffer_Size;
        if (count <= 0) break;
        if (count < Buffer_Size && count < wanted) {
            // The wrapped file ended (or stopped) inside this fill: it would
            // have stopped there for the caller's read too.
            memcpy(out + done, Buffer + kept, static_cast<size_t>(count));
            Position += count;
            done += count;
            break;
        }
    }
    return done;
}

int BufferedFileClass::Seek(int offset, int origin) {
    if (!Engaged() || !Know_Position()) {
        Forget();
        return File->Seek(offset, origin);
    }
    if (origin == 0 || origin == 1) {
        const long long target =
            origin == 0 ? offset
                        : static_cast<long long>(Position) + static_cast<long long>(offset);
        // Inside what the buffer holds the wrapped file would neither clamp
        // nor refuse, so the answer is known.
        if (Buffer_Count > 0 && target >= Buffer_Start && target <= Buffer_Start + Buffer_Count) {
            Position = static_cast<int>(target);
            return Position;
        }
    }
    // Relative moves start from this object's position, not the wrapped
    // file's (which has read ahead).
    if (origin == 1 && !Move_Wrapped_To(Position)) {
        Forget();
        return File->Seek(offset, origin);
    }
    const int reached = File->Seek(offset, origin);
    if (reached < 0) {
        // The wrapped file stays where it was, and so does this object.
        return reached;
    }
    Position = reached;
    Wrapped_Position = reached;
    Wrapped_Known = true;
    return reached;
}

int BufferedFileClass::Tell() {
    if (!Engaged() || !Know_Position()) {
        Forget();
        return File->Tell();
    }
    return Position;
}

int BufferedFileClass::Size() { return File->Size(); }

int BufferedFileClass::Write(const void* buffer, int size) {
    Discard();
    return File->Write(buffer, size);
}

void BufferedFileClass::Close() {
    Forget();
    File->Close();
}

unsigned int BufferedFileClass::Get_Stamp() { return File->Get_Stamp(); }

bool BufferedFileClass::Set_Stamp(unsigned int stamp) { return File->Set_Stamp(stamp); }

void BufferedFileClass::On_Error(int code, bool can_retry, const char* name) {
    File->On_Error(code, can_retry, name);
}

HANDLE BufferedFileClass::Get_Handle() const { return File->Get_Handle(); }

void BufferedFileClass::Set_Window(int start, int length) {
    // The window is measured from the wrapped file's own position.
    Discard();
    File->Set_Window(start, length);
}

bool BufferedFileClass::Has_Window() const { return File->Has_Window(); }
