/*
 * Builds the one-line message for a failed file step, and keeps the parts of a failure until
 * someone asks for that message. Format_File_Error writes step, name and code first and adds the
 * system's explanation last, so the line is complete even when there is none.
 */
#include "file/file_error_text.h"

#include "file/console_text.h"
#include "file/win32.h"

const char* File_Step_Word(FileStepType step) {
    switch (step) {
        case FILE_STEP_OPEN:
            return "open";
        case FILE_STEP_READ:
            return "read";
        case FILE_STEP_WRITE:
            return "write";
        case FILE_STEP_FLUSH:
            return "flush";
        case FILE_STEP_CLOSE:
            return "close";
        case FILE_STEP_REPLACE:
            return "replace";
    }
    // Reached only by a value outside the enum, so the message still gets a verb.
    return "use";
}

void Format_File_Error(StringClass* text, FileStepType step, const char* name, unsigned int code) {
    if (text == nullptr) return;
    text->Format("cannot %s \"", File_Step_Word(step));
    Append_Escaped(text, name == nullptr ? "" : name);
    StringClass tail;
    tail.Format("\": Windows error %u", code);
    text->Append(tail.Peek_Buffer(), tail.Get_Length());

    char meaning[512];
    // Some system texts hold inserts such as %1; without IGNORE_INSERTS the call would look for
    // arguments that are not passed.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, meaning, sizeof meaning, nullptr);
    if (length == 0 || length >= sizeof meaning) return;
    // The system's texts end in "\r\n" and some run over several lines: one
    // line here, its breaks made blanks, the trailing ones dropped.
    int end = static_cast<int>(length);
    while (end > 0 && (meaning[end - 1] == '\r' || meaning[end - 1] == '\n' ||
                       meaning[end - 1] == ' ')) {
        --end;
    }
    if (end == 0) return;
    // In bounds, since end is at most length and length is below the buffer's size.
    meaning[end] = '\0';
    for (int at = 0; at < end; ++at) {
        if (meaning[at] == '\r' || meaning[at] == '\n') meaning[at] = ' ';
    }
    text->Append(": ", 2);
    Append_Escaped(text, meaning, end);
}

FileFailureClass::FileFailureClass() : Step(FILE_STEP_OPEN), Code(0) {}

void FileFailureClass::Set(FileStepType step, unsigned int code, const char* name) {
    Step = step;
    Code = code;
    Name = name;
}

void FileFailureClass::Format(StringClass* text) const {
    Format_File_Error(text, Step, Name.Peek_Buffer(), Code);
}
