// The drive as a host uses it: listings, downloads, uploads, folders,
// deletes, renames and unregistering, against an emulated phone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>

#include "kit/obex/object.h"
#include "platform/files.h"
#include "tests/e2e/e2e_harness.h"

namespace tw::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The cast keeps one narrow char, so expected log lines and raw paths can be joined from
// std::string pieces with the drive's own separator.
std::string S() { return std::string(1, static_cast<char>(kSep)); }

// GoogleTest builds a new fixture object for each test, so the phone's tree, the cached listings
// and the request log start afresh. The tests name the SetUp files literally; a file added there
// changes the expected listings of its folder in many of them.
class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.AddPhone();
    d.WriteFile("phone/top.txt", "top file");
    // The length 20000 is checked twice, as the size column of a listing and as downloaded
    // content, so change it in those tests too.
    d.WriteFile("phone/Images/a.jpg", std::string(20000, 'a'));
    // 2 << 20 is 2,097,152 bytes, long enough for the abort tests to stop the transfer part-way.
    d.WriteFile("phone/Images/big.bin", std::string(2 << 20, 'z'));
    d.WriteFile("phone/Images/b.jpg", "bbb");
    d.WriteFile("phone/Music/Old/song.mp3", "la la");
    // A fatal assertion inside Start would return from Start alone; the wrapper ends SetUp as
    // well, so no test body runs against a drive that did not start.
    ASSERT_NO_FATAL_FAILURE(d.Start());
    // Requests hands over what the device was asked since the last call and empties the log.
    // Dropping the start-up traffic here lets a test expect an empty log without draining it
    // first.
    d.Requests();
  }
  std::size_t Count(const std::vector<std::string>& requests, const std::string& word) {
    // rfind with position 0 can match at the start alone, so this is a prefix test: "GET " does
    // not count a request that merely contains it further on.
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const std::string& r) { return r.rfind(word, 0) == 0; }));
  }
  // GETs of files, not of folder listings.
  std::size_t FileGets(const std::vector<std::string>& requests) {
    // A listing request also begins with "GET ", so the second count is a subset of the first and
    // the unsigned subtraction cannot wrap below zero.
    return Count(requests, "GET ") - Count(requests, "GET x-obex/folder-listing");
  }
  Drive d;
};

TEST_F(DriveTest, ListsFoldersAtEveryDepthAndTrailingSeparatorsChangeNothing) {
  EXPECT_THAT(Names(d.Run("ls /Phone")), ElementsAre("Images", "Music", "top.txt"));
  // Here the path is spelt with the drive's separator at both ends, and must give the same three
  // names as /Phone.
  EXPECT_THAT(Names(d.Run("ls =" + S() + "Phone" + S())), ElementsAre("Images", "Music", "top.txt"));
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("a.jpg", "b.jpg", "big.bin"));
  EXPECT_THAT(Names(d.Run("ls /Phone/Music/Old")), ElementsAre("song.mp3"));
  const auto folder = d.Run("ls /Phone");
  // The first 20 characters are the fixed part of the row: "entry " is 6, "d- " is 3, and the
  // attribute with its space is 11. 0x10 is the Windows directory attribute; what follows may
  // vary.
  EXPECT_EQ(folder[0].substr(0, 20), "entry d- 0x00000010 ");
  // The blanks on both sides make the match a whole column, so a size such as 120000 would not
  // pass.
  EXPECT_THAT(d.First("ls /Phone/Images", "entry"), HasSubstr(" 20000 "));
}

TEST_F(DriveTest, ATreeWalkedWithTheOuterListingsOpenListsEveryFolderWhole) {
  // Each sub-folder is listed before its parent's listing is finished, as
  // file managers walk a tree to copy or delete it.
  d.WriteFile("phone/tree/a1", "1");
  // Folder b comes up while a1, z1 and z2 of the outer listing are still unread, and c does the
  // same inside b. If an inner listing disturbed the outer one's rows or position, those later
  // names would be missing or repeated.
  d.WriteFile("phone/tree/b/b1", "2");
  d.WriteFile("phone/tree/b/b2", "3");
  d.WriteFile("phone/tree/b/c/c1", "4");
  d.WriteFile("phone/tree/z1", "5");
  d.WriteFile("phone/tree/z2", "6");
  std::vector<std::string> walk;
  // Other output of the walk is dropped; the closing "walked" is kept because it shows that the
  // walk reached its end rather than stopping after z2.
  for (const auto& line : d.Run("ls -R /Phone/tree"))
    if (line.rfind("tree ", 0) == 0 || line == "walked") walk.push_back(line);
  // The device lists folders first.
  EXPECT_THAT(walk, ElementsAre("tree d b", "tree d b/c", "tree - b/c/c1", "tree - b/b1", "tree - b/b2", "tree - a1",
                                "tree - z1", "tree - z2", "walked"));
  // The connection's own listing still follows the folder it is in.
  EXPECT_THAT(Names(d.Run("ls /Phone/tree/b")), ElementsAre("c", "b1", "b2"));
}

TEST_F(DriveTest, MissingFolderAndUnknownDeviceFailTheListing) {
  // The error number matters: 18 is ERROR_NO_MORE_FILES, which a host shows as an empty folder, so
  // a missing folder or device must answer something else.
  EXPECT_EQ(d.First("ls /Phone/Missing", "find"), "find -1 error 12");
  EXPECT_EQ(d.First("ls /Nobody", "find"), "find -1 error 12");
  d.WriteFile("phone/Empty/.keep", "");
  // Writing a file and removing it again leaves its parent folder behind, empty.
  tw::RemoveFile(FromUtf8(d.Local("phone/Empty/.keep")));
  EXPECT_EQ(d.First("ls /Phone/Empty", "find"), "find -1 error 18");
}

TEST_F(DriveTest, DownloadsFromAnyFolderAndLogsOneLine) {
  auto lines = d.Run("get /Phone/top.txt " + d.Local("top.txt"));
  EXPECT_EQ(lines.back(), "result 0");
  EXPECT_EQ(d.ReadFile("top.txt"), "top file");
  const auto logs = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("log 4 ", 0) == 0; });
  EXPECT_EQ(logs, 1);
  // Contains compares whole lines, so this rejects the bare transfer text without a "log 4 "
  // prefix. With the count of one above, the next check then pins down the single line of that
  // kind.
  EXPECT_THAT(lines, ::testing::Contains(S() + "Phone" + S() + "top.txt->" + d.Local("top.txt")).Times(0));
  EXPECT_THAT(lines, ::testing::Contains("log 4 " + S() + "Phone" + S() + "top.txt->" + d.Local("top.txt")));

  EXPECT_EQ(d.First("get /Phone/Images/a.jpg " + d.Local("a.jpg"), "result"), "result 0");
  EXPECT_EQ(d.ReadFile("a.jpg"), std::string(20000, 'a'));
}

TEST_F(DriveTest, DownloadFlagsAreCheckedBeforeTheDeviceIsAsked) {
  d.WriteFile("here.txt", "keep me");
  EXPECT_EQ(d.First("get /Phone/top.txt " + d.Local("here.txt"), "result"), "result 1");
  // Even an unregistered device gives 1, not a device error: the existing local file is noticed
  // before the device is looked up.
  EXPECT_EQ(d.First("get /Nobody/x.txt " + d.Local("here.txt"), "result"), "result 1");
  EXPECT_EQ(d.First("get -r /Phone/top.txt " + d.Local("new.txt"), "result"), "result 6");
  // Covers the three refusals above at once, since SetUp emptied the log. It has to come before
  // the -o download, which does reach the device.
  EXPECT_THAT(d.Requests(), IsEmpty());
  EXPECT_EQ(d.First("get -o /Phone/top.txt " + d.Local("here.txt"), "result"), "result 0");
  EXPECT_EQ(d.ReadFile("here.txt"), "top file");
}

TEST_F(DriveTest, AbortBeforeTheTransferSendsNothingAndLaterLeavesNoFile) {
  d.WriteFile("old.jpg", "old");
  d.Run("ls /Phone/Images");
  d.Requests();
  EXPECT_EQ(d.First("abort 0; get -o /Phone/Images/a.jpg " + d.Local("old.jpg"), "result"), "result 5");
  // Folder listings are left out of the count: what must not happen is a request for the file
  // itself.
  EXPECT_EQ(FileGets(d.Requests()), 0u);
  // Stopped part-way: the user's abort is the answer, not a read error.
  EXPECT_EQ(d.First("abort 1; get -o /Phone/Images/big.bin " + d.Local("old.jpg"), "result"), "result 5");
  EXPECT_EQ(d.ReadFile("old.jpg"), "old");  // untouched
  // The same abort with no earlier local file: nothing half-written may stay under the target
  // name.
  EXPECT_EQ(d.First("abort 1; get /Phone/Images/big.bin " + d.Local("none.jpg"), "result"), "result 5");
  EXPECT_FALSE(d.Exists("none.jpg"));
  d.WriteFile("up.bin", std::string(2 << 20, 'u'));
  EXPECT_EQ(d.First("abort 0; put " + d.Local("up.bin") + " /Phone/up.bin", "result"), "result 5");
  EXPECT_EQ(d.First("abort 1; put " + d.Local("up.bin") + " /Phone/up.bin", "result"), "result 5");
  EXPECT_FALSE(d.Exists("phone/up.bin"));
  EXPECT_TRUE(d.Exists("up.bin"));
  // The abort is lifted so that the last download can show the drive still works after five
  // stopped transfers.
  d.Run("abort off");
  EXPECT_EQ(d.First("get /Phone/top.txt " + d.Local("after.txt"), "result"), "result 0");
}

TEST_F(DriveTest, MoveOutDeletesTheSourceOnlyAfterTheCopy) {
  EXPECT_EQ(d.First("get -m /Phone/Images/b.jpg " + d.Local("b.jpg"), "result"), "result 0");
  EXPECT_EQ(d.ReadFile("b.jpg"), "bbb");
  EXPECT_FALSE(d.Exists("phone/Images/b.jpg"));
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("a.jpg", "big.bin"));
  // A local file that cannot be written: the device keeps its file.
  EXPECT_EQ(d.First("get -m /Phone/Images/a.jpg " + d.Local("no/such/folder/a.jpg"), "result"), "result 3");
  // With -m a failed copy must not reach the delete, or the user would lose the one copy there is.
  EXPECT_TRUE(d.Exists("phone/Images/a.jpg"));
}

TEST_F(DriveTest, UploadsPatchTheCachedListingAndRefuseKnownNames) {
  d.WriteFile("new.txt", "new content");
  d.WriteFile("empty.txt", "");
  // Listing the folder first fills the cache that the following uploads are expected to patch.
  d.Run("ls /Phone/Images");
  d.Requests();
  EXPECT_EQ(d.First("put " + d.Local("new.txt") + " /Phone/Images/new.txt", "result"), "result 0");
  EXPECT_EQ(d.ReadFile("phone/Images/new.txt"), "new content");
  const auto listing = d.Run("ls /Phone/Images");
  EXPECT_THAT(Names(listing), ElementsAre("a.jpg", "b.jpg", "big.bin", "new.txt"));
  // Row 3 is new.txt, the fourth name. "new content" is 11 characters, and the zero attribute
  // means the read-only bit is not set.
  EXPECT_THAT(listing[3], HasSubstr("entry -- 0x00000000 11 "));  // writable, its size
  // Into the same folder again: the patched cache answers, the device is not asked.
  EXPECT_EQ(d.First("put " + d.Local("new.txt") + " /Phone/Images/second.txt", "result"), "result 0");
  d.Requests();
  // The upload of second.txt put its name into the cached listing. SECOND.TXT matches it
  // regardless of case and is refused with no request sent, which shows that the answer came from
  // the cache.
  EXPECT_EQ(d.First("put " + d.Local("new.txt") + " /Phone/Images/SECOND.TXT", "result"), "result 1");
  EXPECT_THAT(d.Requests(), IsEmpty());
  EXPECT_EQ(d.First("put " + d.Local("new.txt") + " /Phone/Images/NEW.TXT", "result"), "result 1");
  EXPECT_EQ(d.First("put -o " + d.Local("new.txt") + " /Phone/Images/NEW.TXT", "result"), "result 0");
  EXPECT_EQ(d.First("put -r " + d.Local("new.txt") + " /Phone/Images/x.txt", "result"), "result 6");
  EXPECT_EQ(d.First("put " + d.Local("empty.txt") + " /Phone/Images/empty.txt", "result"), "result 4");
  EXPECT_EQ(d.First("put " + d.Local("new.txt") + " /Nobody/x.txt", "result"), "result 4");
  // -m removes the local source after the upload, so new.txt is gone from here on; uploads that
  // need it must stand above.
  EXPECT_EQ(d.First("put -m " + d.Local("new.txt") + " /Phone/moved.txt", "result"), "result 0");
  EXPECT_FALSE(d.Exists("new.txt"));
  EXPECT_TRUE(d.Exists("phone/moved.txt"));
}

TEST_F(DriveTest, FoldersAreMadeAndDeletedOnTheDevice) {
  EXPECT_EQ(d.First("mkdir /Phone/Images/Holiday", "bool"), "bool 1");
  // The emulated phone's storage is a folder of the scratch directory, so the result is checked on
  // disk, apart from what the listing claims.
  EXPECT_TRUE(tw::IsFolder(FromUtf8(d.Local("phone/Images/Holiday"))));
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ::testing::UnorderedElementsAre("a.jpg", "b.jpg", "big.bin", "Holiday"));
  EXPECT_EQ(d.First("mkdir /Phone/Top", "bool"), "bool 1");  // in the top folder
  // A path with one level names a device, and devices are not made by creating a folder.
  EXPECT_EQ(d.First("mkdir /Phone", "bool"), "bool 0");      // not as a device
  EXPECT_EQ(d.First("rm /Phone/Images/b.jpg", "bool"), "bool 1");
  EXPECT_FALSE(d.Exists("phone/Images/b.jpg"));
  EXPECT_EQ(d.First("rmdir /Phone/Images/Holiday", "bool"), "bool 1");
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("a.jpg", "big.bin"));
  // The device refuses a folder that is not empty; the listing keeps it.
  EXPECT_EQ(d.First("rmdir /Phone/Music", "bool"), "bool 0");
  EXPECT_THAT(Names(d.Run("ls /Phone")), ::testing::Contains("Music"));
}

TEST_F(DriveTest, RenamesInsideTheDeviceAndLeavesOtherMovesToTheHost) {
  EXPECT_EQ(d.First("mv /Phone/Images/b.jpg /Phone/Images/c.jpg", "result"), "result 0");
  EXPECT_TRUE(d.Exists("phone/Images/c.jpg"));
  EXPECT_FALSE(d.Exists("phone/Images/b.jpg"));
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("a.jpg", "big.bin", "c.jpg"));
  // An existing target without overwrite gives 1 and moves nothing, so c.jpg is still there for
  // the next step.
  EXPECT_EQ(d.First("mv /Phone/Images/c.jpg /Phone/Images/a.jpg", "result"), "result 1");
  // Into another folder of the device, the top folder and a deeper one.
  EXPECT_EQ(d.First("mv /Phone/Images/c.jpg /Phone/c.jpg", "result"), "result 0");
  EXPECT_TRUE(d.Exists("phone/c.jpg"));
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("a.jpg", "big.bin"));
  EXPECT_EQ(d.First("mv /Phone/c.jpg /Phone/Music/Old/c.jpg", "result"), "result 0");
  EXPECT_TRUE(d.Exists("phone/Music/Old/c.jpg"));
  // The moves form a chain, each starting where the last one ended: Images, top folder, Music/Old,
  // Images. Ending in Images gives the two refusals below a source that exists, so 6 is due to
  // their destinations.
  EXPECT_EQ(d.First("mv /Phone/Music/Old/c.jpg /Phone/Images/c.jpg", "result"), "result 0");
  EXPECT_EQ(d.First("mv /Phone/Images/c.jpg /Other/c.jpg", "result"), "result 6");
  EXPECT_EQ(d.First("mv /Phone/Images/c.jpg =" + d.Local("c.jpg"), "result"), "result 6");
}

TEST_F(DriveTest, CopiesInsideTheDeviceKeepTheSourceAndRefusalsChangeNothing) {
  d.Run("ls /Phone/Images");
  EXPECT_EQ(d.First("cp /Phone/Images/b.jpg /Phone/Images/c.jpg", "result"), "result 0");
  EXPECT_EQ(d.ReadFile("phone/Images/b.jpg"), "bbb");
  EXPECT_EQ(d.ReadFile("phone/Images/c.jpg"), "bbb");
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("a.jpg", "b.jpg", "big.bin", "c.jpg"));
  // Into another folder, and a folder tree.
  EXPECT_EQ(d.First("cp /Phone/Images/a.jpg /Phone/Music/Old/a.jpg", "result"), "result 0");
  EXPECT_EQ(d.ReadFile("phone/Music/Old/a.jpg"), std::string(20000, 'a'));
  EXPECT_TRUE(d.Exists("phone/Images/a.jpg"));
  // Music is copied as a whole, with the Old folder beneath it, to a destination inside the same
  // device.
  EXPECT_EQ(d.First("cp /Phone/Music /Phone/Images/Music", "result"), "result 0");
  EXPECT_EQ(d.ReadFile("phone/Images/Music/Old/song.mp3"), "la la");
  EXPECT_EQ(d.ReadFile("phone/Music/Old/song.mp3"), "la la");
  // A known name without overwrite is the host's to settle; a destination
  // the device will not replace is refused, so the host copies through a
  // local file; in both nothing changes.
  EXPECT_EQ(d.First("cp /Phone/Images/b.jpg /Phone/Images/a.jpg", "result"), "result 1");
  // Overwrite changes the answer from 1 to 6, and a.jpg must still hold its 20000 bytes
  // afterwards.
  EXPECT_EQ(d.First("cp -o /Phone/Images/b.jpg /Phone/Images/a.jpg", "result"), "result 6");
  EXPECT_EQ(d.ReadFile("phone/Images/a.jpg"), std::string(20000, 'a'));
  EXPECT_EQ(d.First("cp /Phone/Images/missing.jpg /Phone/Images/m.jpg", "result"), "result 6");
  EXPECT_EQ(d.First("cp /Phone/top.txt /Other/top.txt", "result"), "result 6");
  // The names are those of the successful copies alone: m.jpg from the failed copy must not have
  // been added to the cached listing.
  EXPECT_THAT(Names(d.Run("ls /Phone/Images")), ElementsAre("Music", "a.jpg", "b.jpg", "big.bin", "c.jpg"));
}

TEST_F(DriveTest, ADeleteOperationHidesDeviceFoldersAndUnregistersWithoutTouchingFiles) {
  d.Run("ls /Phone/Images");  // connected
  // Between start and end of a delete, the device's top folder reports error 18, as if empty, so a
  // host that deletes contents first finds nothing there to delete. Names merges both listings,
  // and the three names all come from Images.
  const auto during = d.Run("status start delete; ls /Phone; ls /Phone/Images");
  EXPECT_THAT(during, ::testing::Contains("find -1 error 18"));
  EXPECT_THAT(Names(during), ElementsAre("a.jpg", "b.jpg", "big.bin"));  // inside a device: read as usual
  // The delete begun in the previous Run is still open here. Removing /Phone ends the connection
  // and drops the registration; the end status comes after it.
  const auto removed = d.Run("rmdir /Phone; status end delete");
  EXPECT_THAT(removed, ::testing::Contains("log 2 DISCONNECT " + S() + "Phone"));
  EXPECT_THAT(removed, ::testing::Contains("bool 1"));
  EXPECT_TRUE(d.Exists("phone/Images/a.jpg"));
  EXPECT_THAT(Names(d.Run("ls")), ElementsAre("Add Device"));
  // The settings file must lose the device's address too, or the device would still be registered
  // there.
  EXPECT_THAT(d.ReadFile("Tidewell.ini"), ::testing::Not(HasSubstr("00:1A:7D:DA:71:13")));
  EXPECT_EQ(d.First("rmdir /Phone", "bool"), "bool 0");
}

TEST_F(DriveTest, SizesBeyond4GiBListWhole) {
  // A sparse 5 GiB video: the listing's 64-bit size fills both halves.
  d.WriteFile("phone/Video/long.mp4", "");
  // 5ull << 30 is 5,368,709,120, past the 32-bit limit of 4,294,967,296. Split in two, it is 1 in
  // the high half and 1,073,741,824 in the low one; with the high half lost, the row would show 1
  // GiB.
  std::filesystem::resize_file(obex::LocalPath(FromUtf8(d.Local("phone/Video/long.mp4"))), 5ull << 30);
  EXPECT_THAT(d.First("ls /Phone/Video", "entry"), HasSubstr(" 5368709120 "));
}

TEST_F(DriveTest, WalksCostOneStepPerLevelAndTheCurrentFolderNothing) {
  d.Run("ls /Phone/Music/Old");
  auto r = d.Requests();
  // One step goes to the root and one to each of the two folders below it. A path one level deeper
  // would cost one more.
  EXPECT_EQ(Count(r, "SETPATH"), 3u);  // root, Music, Old
  d.Run("ls /PHONE/music/old");        // another device name: no such device
  // Folder names match the current folder regardless of case, so neither a SETPATH nor a new
  // listing request is sent.
  d.Run("ls /Phone/MUSIC/OLD");        // same folder in other case
  EXPECT_THAT(d.Requests(), IsEmpty());
}

}  // namespace
}  // namespace tw::e2e
