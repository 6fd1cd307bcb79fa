/*
 * Collects lines in one byte buffer, then appends them to the end of a file in a single write.
 * Write_All opens, seeks, writes and flushes in that order and stops at the first failure, while
 * Append_To creates the file object and closes and deletes it on either outcome. The kept lines
 * stay in memory, so a second call would append them again.
 */
#include "ledger/rejected_lines.h"

#include "file/stream_file.h"
#include "file/win32.h"

RejectedLinesClass::RejectedLinesClass() : Count(0), First_Line(0) {}

bool RejectedLinesClass::Add(const char* bytes, int length, int number) {
    // Taken before both appends: the line may go in and its "\r\n" still fail, and the cut must
    // then remove the line too.
    const int before = Bytes.Get_Length();
    const bool ends = length > 0 && bytes[length - 1] == '\n';
    if (!Bytes.Append(bytes, length) || (!ends && !Bytes.Append("\r\n", 2))) {
        // A line is kept whole or not at all.
        Bytes.Cut_To(before);
        return false;
    }
    if (Count == 0) First_Line = number;
    ++Count;
    return true;
}

bool RejectedLinesClass::Write_All(LedgerDiskClass& disk, StreamFileClass& file, const char* path,
                                   FileFailureClass* failure) const {
    // Cleared before each step, so that a code reported below is not one left by an earlier step.
    disk.Clear_Error();
    if (!file.Open_Named(path, RIGHTS_READ_WRITE)) {
        failure->Set(FILE_STEP_OPEN, disk.Last_Error(), path);
        return false;
    }
    disk.Clear_Error();
    if (file.Seek(0, ORIGIN_END) < 0) {
        failure->Set(FILE_STEP_WRITE, disk.Last_Error(), path);
        return false;
    }
    disk.Clear_Error();
    if (file.Write(Bytes.Get_Bytes(), Bytes.Get_Length()) != Bytes.Get_Length()) {
        const unsigned int code = disk.Last_Error();
        // A write cut short without a code is a full disk.
        failure->Set(FILE_STEP_WRITE, code != 0 ? code : ERROR_DISK_FULL, path);
        return false;
    }
    disk.Clear_Error();
    if (!disk.Flush(file)) {
        failure->Set(FILE_STEP_FLUSH, disk.Last_Error(), path);
        return false;
    }
    return true;
}

bool RejectedLinesClass::Append_To(LedgerDiskClass& disk, const char* path,
                                   FileFailureClass* failure) const {
    StreamFileClass* file = disk.New_File();
    if (file == nullptr) {
        failure->Set(FILE_STEP_OPEN, ERROR_NOT_ENOUGH_MEMORY, path);
        return false;
    }
    const bool done = Write_All(disk, *file, path, failure);
    file->Close();
    delete file;
    return done;
}
