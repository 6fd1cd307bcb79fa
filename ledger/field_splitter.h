// The tab-field splitter of account lines and data-file lines.
#pragma once

// Splits writable text at tabs: skips the tabs at position (each becomes a
// terminator), returns the field there and leaves position after the tab
// that ends it. Null when nothing but the end remains, so runs of tabs act
// as one separator and a field is never empty.
char* Next_Field(char*& position);
