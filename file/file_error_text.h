// Console-ready words for a failed file operation: which file, which step,
// the Windows error code and what the system says it means.
#pragma once

#include "host/memory.h"
#include "host/string_class.h"

enum FileStepType {
    FILE_STEP_OPEN,
    FILE_STEP_READ,
    FILE_STEP_WRITE,
    FILE_STEP_FLUSH,
    FILE_STEP_CLOSE,
    FILE_STEP_REPLACE
};

// "open", "read", "write", "flush", "close" or "replace".
const char* File_Step_Word(FileStepType step);

// Writes into text (replacing what it held), without a line end:
//   cannot write "C:\Games\data\mirt_bank.tsv": Windows error 112: There is not enough space on the disk.
// The name is shown with its control bytes escaped (Append_Escaped); a null
// name shows as empty. The meaning is the system's text for code
// (FormatMessageA) on one line, left out with its colon when the system has
// none. The result holds outside text: print it as an argument ("%s"),
// never as a format.
void Format_File_Error(StringClass* text, FileStepType step, const char* name, unsigned int code);

// A failure as Format_File_Error shows it, kept for the caller to report.
class FileFailureClass : public HostObjectClass {
public:
    FileFailureClass();  // open, code 0, no name
    void Set(FileStepType step, unsigned int code, const char* name);
    void Format(StringClass* text) const;  // Format_File_Error of the three

    FileStepType Step;
    unsigned int Code;
    StringClass Name;
};
