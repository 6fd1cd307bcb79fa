/*
 * Checks how a bank folder's identity is made, stored in a file, read back and established. A made
 * identity is written as 32 hex digits and a line end by way of a ".new" file, and reading accepts
 * only that form, with either kind of line end. The reader's state tells a missing file from a
 * damaged or unreadable one, and establishing relies on this, since it may make an identity only
 * where none exists. Each test works in its own temporary folder on the real disk.
 */
#include "ledger/directory_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ledger/ledger_disk.h"
#include "tests/support/test_support.h"

using testing_support::File_Exists;
using testing_support::Read_File;
using testing_support::TempDir;
using testing_support::Write_File;

namespace {

// Drops the error code, for tests that look only at the state and the identity.
DirectoryIdentityState Read(const std::string& path, DirectoryIdentityClass* identity) {
    RealDiskClass disk;
    unsigned int error = 0;
    return Read_Directory_Identity(disk, path.c_str(), identity, &error);
}

TEST(DirectoryIdentity, MadeIdentitiesDifferAndRoundTripThroughTheFile) {
    TempDir dir;
    DirectoryIdentityClass first;
    DirectoryIdentityClass second;
    ASSERT_TRUE(first.Make());
    ASSERT_TRUE(second.Make());
    EXPECT_TRUE(first.Is_Set());
    EXPECT_FALSE(first.Equals(second));

    RealDiskClass disk;
    unsigned int error = 0;
    const std::string path = dir.File(BANK_IDENTITY_FILE);
    ASSERT_TRUE(Write_Directory_Identity(disk, path.c_str(), first, &error));
    char text[DIRECTORY_IDENTITY_TEXT];
    first.Text(text);
    // The line end is part of the format: the reader takes digits without one as a file that was
    // cut short.
    EXPECT_EQ(Read_File(path), std::string(text) + "\n");
    EXPECT_FALSE(File_Exists(path + ".new"));

    DirectoryIdentityClass read;
    EXPECT_EQ(Read(path, &read), IDENTITY_FOUND);
    EXPECT_TRUE(read.Equals(first));

    char short_text[DIRECTORY_IDENTITY_SHORT_TEXT];
    first.Short_Text(short_text);
    EXPECT_EQ(std::string(short_text), std::string(text).substr(0, 8));
}

TEST(DirectoryIdentity, ReadsOnlyOneWellFormedLine) {
    // Exactly 32 digits in mixed case. Both cases are accepted, but the text given back is lower
    // case, so the expected text below differs from these bytes.
    const std::string digits = "0123456789abcdefABCDEF0123456789";
    struct Case {
        std::string bytes;
        DirectoryIdentityState state;
    };
    const Case cases[] = {
        {digits + "\n", IDENTITY_FOUND},
        {digits + "\r\n", IDENTITY_FOUND},
        {digits, IDENTITY_MALFORMED},  // no line end: perhaps cut short
        {"", IDENTITY_MALFORMED},
        {digits + "\n\n", IDENTITY_MALFORMED},
        {digits + "0\n", IDENTITY_MALFORMED},
        {digits.substr(1) + "\n", IDENTITY_MALFORMED},
        {"0123456789abcdefABCDEF012345678g\n", IDENTITY_MALFORMED},
        {std::string(32, '0') + "\n", IDENTITY_MALFORMED},  // zero stands for none
        {" " + digits + "\n", IDENTITY_MALFORMED},
        {std::string(4096, 'a'), IDENTITY_MALFORMED},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File(BANK_IDENTITY_FILE);
        Write_File(path, c.bytes);
        // A fresh object per case, so that the unset check below cannot be met or spoiled by an
        // earlier result.
        DirectoryIdentityClass identity;
        EXPECT_EQ(Read(path, &identity), c.state) << c.bytes;
        if (c.state == IDENTITY_FOUND) {
            char text[DIRECTORY_IDENTITY_TEXT];
            identity.Text(text);
            EXPECT_EQ(std::string(text), "0123456789abcdefabcdef0123456789");
        } else {
            // A caller that overlooks the state must not be left holding part of a damaged
            // identity.
            EXPECT_FALSE(identity.Is_Set());
        }
    }
}

TEST(DirectoryIdentity, MissingAndUnreadableAreToldApart) {
    TempDir dir;
    DirectoryIdentityClass identity;
    EXPECT_EQ(Read(dir.File(BANK_IDENTITY_FILE), &identity), IDENTITY_MISSING);
    EXPECT_EQ(Read(dir.File("no-such-folder/mirt_bank.id"), &identity), IDENTITY_MISSING);
    // A folder where the file belongs cannot be read as one.
    EXPECT_NE(Read(dir.Path(), &identity), IDENTITY_FOUND);
    // Reporting this as missing would let establishing try to make a new identity there. The two
    // checks leave open which of the other states is given.
    EXPECT_NE(Read(dir.Path(), &identity), IDENTITY_MISSING);
}

TEST(DirectoryIdentity, AFailedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    DirectoryIdentityClass identity;
    ASSERT_TRUE(identity.Make());
    RealDiskClass disk;
    unsigned int error = 0;
    // The target is a folder: the replacement cannot take its place.
    const std::string path = dir.File("taken");
    std::filesystem::create_directory(path);
    // A folder with something in it cannot be replaced by renaming a file onto it, which makes the
    // last step of the write fail.
    Write_File(path + "/x", "");
    EXPECT_FALSE(Write_Directory_Identity(disk, path.c_str(), identity, &error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(File_Exists(path + ".new"));
}

}  // namespace

namespace {

// Goes through the outcomes in order on one path: missing and not allowed to make, missing and
// allowed, already present, then damaged. Each step relies on the file the one before it left.
TEST(DirectoryIdentity, EstablishMakesOneOnlyWhereItMay) {
    TempDir dir;
    RealDiskClass disk;
    const std::string path = dir.File(BANK_IDENTITY_FILE);
    DirectoryIdentityClass identity;
    // Starts as true so that the first check shows the call itself clears it.
    bool made = true;
    unsigned int error = 0;
    EXPECT_EQ(Establish_Directory_Identity(disk, path.c_str(), false, &identity, &made, &error),
              IDENTITY_MISSING);
    EXPECT_FALSE(made);
    EXPECT_FALSE(File_Exists(path));

    ASSERT_EQ(Establish_Directory_Identity(disk, path.c_str(), true, &identity, &made, &error),
              IDENTITY_FOUND);
    EXPECT_TRUE(made);
    DirectoryIdentityClass again;
    // Permission to make one does not replace an identity that is already there.
    ASSERT_EQ(Establish_Directory_Identity(disk, path.c_str(), true, &again, &made, &error),
              IDENTITY_FOUND);
    EXPECT_FALSE(made);
    EXPECT_TRUE(again.Equals(identity));

    // A damaged file is reported and kept byte for byte, even with permission to make a new one.
    Write_File(path, "not an identity\n");
    EXPECT_EQ(Establish_Directory_Identity(disk, path.c_str(), true, &again, &made, &error),
              IDENTITY_MALFORMED);
    EXPECT_FALSE(made);
    EXPECT_EQ(Read_File(path), "not an identity\n");
}

}  // namespace
