/*
 * Tests the offline drive model and the collection that stores it as one XML file. CDriveOffline
 * holds PDID values, two name strings and motion tasks, and tracks whether a write really changed
 * anything. COfflineCollection owns the drives and turns them into text and back with ToXml and
 * FromXml. Save and Load move that text to a current file in a folder and rotate numbered backups
 * behind it. A load that refuses or drops content holds later automatic saves, so only a save
 * whose first argument is true replaces the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/AtomicFile.h"
#include "params/Attributes.h"
#include "params/DriveOffline.h"
#include "params/OfflineCollection.h"

namespace {

namespace fs = std::filesystem;

// Makes a unique folder under the system temp directory and deletes it with all its contents when
// the test ends, so each test starts with no OfflineDrives.xml or backups.
class CTempFolder {
 public:
  CTempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a writable
    // string passed through data().
    std::string pattern = (fs::temp_directory_path() / "z520-offline-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~CTempFolder() {
    // remove_all is given an error_code so that a failed cleanup never throws from the destructor.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// Indexed by type code minus one, so type 1 is UByte, 6 Int32, 7 Float and 8 String; these are the
// spellings the XML type attribute uses.
const std::string kXmlTypeNames[] = {"UByte", "SByte", "UInt16", "Int16", "UInt32", "Int32", "Float", "String"};

// Maps a table parameter name to its PDID number; the name test checks that the result is greater
// than 0 for each name it uses.
int Number(const char* name) { return CParameter::NumberFromName(name); }

// Ignores the read's result, so a failed read shows up as the default value's type 0 and zero
// bytes.
CPDIDValue ValueOf(CDriveOffline& drive, const char* name) {
  CPDIDValue value;
  drive.ReadPDIDByName(name, value);
  return value;
}

// Returns "<unreadable>" when ReadWholeFile returns true, a text no expected content equals, so a
// comparison fails instead of matching an empty string.
std::string FileText(const fs::path& path) {
  std::string text;
  return ReadWholeFile(path, text) ? std::string("<unreadable>") : text;
}

// Binary mode writes the bytes exactly as given, so no newline translation alters the damaged or
// truncated samples.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Only the number and position vary; the control word 0x2001 appears in the XML as decimal 8193,
// and equality after a round trip proves every field survived.
CMotionTask Task(uint16_t number, int64_t position) {
  CMotionTask task = CMotionTask::Empty(number);
  task.position = position;
  task.velocity = 300;
  task.acceleration = 1000;
  task.deceleration = 2000;
  task.controlWord = 0x2001;
  task.nextTask = 7;
  task.dwell = 50;
  return task;
}

// A file of one drive around the given PDID elements.
std::string OneDriveFile(const std::string& pdids) {
  // The Drives and Drive elements carry no indentation, so the reader must not depend on the
  // layout ToXml writes.
  return "<?xml version=\"1.0\" ?>\n<Drives>\n<Drive name=\"A\">\n" + pdids + "</Drive>\n</Drives>\n";
}

// A fresh drive reads KVP 0.0051, although the table default written to the XML is 0.055, as the
// layout test shows.
TEST(DriveOffline, FreshDriveStartsFromTheTableWithItsOwnKvp) {
  CDriveOffline drive;
  EXPECT_FLOAT_EQ(ValueOf(drive, "KVP").Float(), 0.0051f);
  EXPECT_EQ(ValueOf(drive, "OPMODE").Long(), 8u);
  EXPECT_EQ(ValueOf(drive, "DPoles").Long(), 4u);
  EXPECT_FALSE(drive.IsOnline());
  // The value handed in has type 5 and a value of 1, so the check proves that ReadPDID(0)
  // overwrites it with an untyped value while still returning true.
  CPDIDValue none = CPDIDValue::Make(5, 1);
  EXPECT_TRUE(drive.ReadPDID(0, none));
  EXPECT_EQ(none.Type(), 0u);
}

TEST(DriveOffline, OnlyRealChangesMarkTheDrive) {
  CDriveOffline drive;
  // Clearing first ensures that the flag seen next comes from this write and not from
  // construction.
  drive.ClearChanged();
  const CPDIDValue seven = CPDIDValue::Make(ValueOf(drive, "OPMODE").Type(), 7);
  drive.WritePDIDByName("OPMODE", seven);
  EXPECT_TRUE(drive.IsChanged());
  drive.ClearChanged();
  // Writing the value already held leaves the flag clear, because the drive compares values rather
  // than counting writes.
  drive.WritePDIDByName("OPMODE", seven);
  EXPECT_FALSE(drive.IsChanged());
  drive.WriteString(CDriveOffline::kMotorNamePdid, "rkx42g");
  EXPECT_TRUE(drive.IsChanged());
  drive.ClearChanged();
  drive.WriteString(CDriveOffline::kMotorNamePdid, "rkx42g");
  EXPECT_FALSE(drive.IsChanged());
  // The name comparison is case-sensitive: only the case differs here, and the drive still counts
  // as changed.
  drive.WriteString(CDriveOffline::kMotorNamePdid, "RKX42G");
  EXPECT_TRUE(drive.IsChanged());
}

TEST(DriveOffline, OtherStringPdidsFailWithNoStringParameter) {
  CDriveOffline drive;
  std::string text = "kept";
  // KVP is a numeric PDID, so the string read fails with status 160 and leaves the caller's text
  // untouched, as the check on "kept" proves.
  EXPECT_FALSE(drive.ReadString(Number("KVP"), text));
  EXPECT_EQ(drive.LastStatus(), 160);
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(drive.WriteString(Number("KVP"), "x"));
  EXPECT_EQ(drive.LastStatus(), 160);
  // The smart motor name is a string PDID that reads back empty on a fresh drive.
  EXPECT_TRUE(drive.ReadString(CDriveOffline::kSmartMotorNamePdid, text));
  EXPECT_EQ(drive.LastStatus(), 0);
  EXPECT_EQ(text, "");
}

TEST(DriveOffline, MotionTasksAloneMarkTheDriveChanged) {
  CDriveOffline drive;
  drive.ClearChanged();
  CMotionTask task = Task(3, 99);
  // Asking for an absent task still returns true and replaces the caller's task with the empty
  // task of the number asked for, here 5.
  EXPECT_TRUE(drive.GetMotionTask(5, task));
  EXPECT_EQ(task, CMotionTask::Empty(5));
  drive.SetMotionTask(Task(3, 1000), nullptr, nullptr);
  EXPECT_TRUE(drive.IsChanged());
  drive.ClearChanged();
  drive.SetMotionTask(Task(3, 1000), nullptr, nullptr);
  EXPECT_FALSE(drive.IsChanged());
  drive.SetMotionTask(Task(3, 2000), nullptr, nullptr);
  EXPECT_TRUE(drive.IsChanged());
  EXPECT_EQ(drive.StoredTaskNumbers(), std::vector<uint16_t>{3});
  drive.ClearChanged();
  // Starts at 9 so the test proves that EraseAllMotionTasks writes 0 rather than leaving the
  // variable alone.
  uint32_t count = 9;
  EXPECT_TRUE(drive.EraseAllMotionTasks(count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(drive.IsChanged());
  EXPECT_TRUE(drive.StoredTaskNumbers().empty());
}

TEST(OfflineCollection, RoundTripKeepsEveryPdidNamesAndTasks) {
  CTempFolder folder;
  COfflineCollection saved(folder.Path(), 3);
  auto drive = std::make_unique<CDriveOffline>(&saved);
  // The name holds <, >, & and quotes, so the round trip proves they are escaped in the attribute
  // and read back unchanged.
  drive->SetName("Axis <1> & \"2\"");
  // A very small float checks that such a value survives the trip through the file.
  drive->WritePDIDByName("KVP", CPDIDValue::MakeFloat(std::bit_cast<uint32_t>(0.00001234f)));
  const CPDIDValue enpi = ValueOf(*drive, "EN_P_I");
  ASSERT_NE(enpi.Type(), 0u);
  // Flipping the lowest bit makes EN_P_I differ from its fresh value, so a load that fell back to
  // defaults would be caught.
  drive->WritePDIDByName("EN_P_I", CPDIDValue::Make(enpi.Type(), static_cast<int32_t>(enpi.Long() ^ 1)));
  drive->WriteString(CDriveOffline::kMotorNamePdid, "rkx42g");
  drive->WriteString(CDriveOffline::kSmartMotorNamePdid, "smart one");
  // The position is negative and needs more than 32 bits. Tasks are set as 201 and then 4 and are
  // expected back in that order, so StoredTaskNumbers keeps insertion order rather than sorting.
  drive->SetMotionTask(Task(201, -123456789012), nullptr, nullptr);
  drive->SetMotionTask(Task(4, 5), nullptr, nullptr);
  saved.Add(std::move(drive));
  // A second, untouched drive checks that a default drive is written and read too; the Count of 2
  // below depends on it.
  saved.Add(std::make_unique<CDriveOffline>(&saved));
  std::string message;
  ASSERT_TRUE(saved.Save(false, message)) << message;

  // A separate collection over the same folder can only see what Save wrote.
  COfflineCollection loaded(folder.Path(), 3);
  ASSERT_TRUE(loaded.Load(message)) << message;
  ASSERT_EQ(loaded.Count(), 2u);
  CDriveOffline& original = *saved.At(0);
  CDriveOffline& copy = *loaded.At(0);
  EXPECT_EQ(copy.Name(), original.Name());
  ASSERT_EQ(copy.HeldNumbers(), original.HeldNumbers());
  for (uint32_t number : original.HeldNumbers()) {
    // String PDIDs are left out of the numeric comparison; the smart motor name is checked through
    // ReadString below.
    if (number == CDriveOffline::kMotorNamePdid || number == CDriveOffline::kSmartMotorNamePdid) continue;
    CPDIDValue a, b;
    original.ReadPDID(static_cast<int>(number), a);
    copy.ReadPDID(static_cast<int>(number), b);
    EXPECT_TRUE(CPDIDValue::Equal(a, b)) << "PDID " << number << ": " << a.Text() << " became " << b.Text();
    // The attribute and maximum texts of each stored description must survive as well as the
    // value.
    EXPECT_EQ(copy.StoredDescription(number).AttributeText(), original.StoredDescription(number).AttributeText());
    EXPECT_EQ(copy.StoredDescription(number).MaximumText(), original.StoredDescription(number).MaximumText());
  }
  std::string text;
  copy.ReadString(CDriveOffline::kSmartMotorNamePdid, text);
  EXPECT_EQ(text, "smart one");
  EXPECT_EQ(copy.StoredTaskNumbers(), (std::vector<uint16_t>{201, 4}));
  CMotionTask task;
  copy.GetMotionTask(201, task);
  EXPECT_EQ(task, Task(201, -123456789012));
  // Reading back is no change of its own; the text written again is the same.
  EXPECT_EQ(loaded.ToXml(), saved.ToXml());
}

TEST(OfflineCollection, WritesTheFileLayoutExactly) {
  // ToXml builds the text in memory only, so the folder need not exist.
  COfflineCollection collection("/nonexistent", 1);
  auto drive = std::make_unique<CDriveOffline>(&collection);
  drive->SetName("Axis 1");
  drive->WriteString(CDriveOffline::kMotorNamePdid, "rkx42g");
  drive->SetMotionTask(Task(2, -10), nullptr, nullptr);
  collection.Add(std::move(drive));
  const std::string xml = collection.ToXml();
  // Each level is indented by four spaces, and the comment line sits between the declaration and
  // <Drives>. The head stops at the first PDID name, leaving the order of the numeric PDIDs
  // unpinned.
  const std::string head =
      "<?xml version=\"1.0\" ?>\n"
      "<!-- Offline drive settings to be used with Z520 OC tools. -->\n"
      "<Drives>\n"
      "    <Drive name=\"Axis 1\">\n"
      "        <PDID name=";
  // KVP shows the fresh drive's current 0.0051 beside the table default 0.055. Min, max and
  // attribute texts are built with the same helpers the writer uses, so only the layout around
  // them is pinned here.
  const std::string kvp =
      "        <PDID name=\"KVP\" number=\"" + std::to_string(Number("KVP")) + "\" type=\"Float\">\n"
      "            <Values current=\"0.0051\" min=\"" + CParameter::DescribeFromTable(Number("KVP")).MinimumText() +
      "\" max=\"" + CParameter::DescribeFromTable(Number("KVP")).MaximumText() + "\" default=\"0.055\" />\n"
      "            <Attributes attributes=\"" + AttributeText(CParameter::Attribute(Number("KVP"))) + "\"";
  // The tail pins three things: string PDIDs follow the numeric ones with empty min, max and
  // default; motion tasks come last; and fields the Task helper leaves unset are written as 0.
  const std::string tail =
      "        <PDID name=\"Motor.Name\" number=\"1008\" type=\"String\">\n"
      "            <Values current=\"rkx42g\" min=\"\" max=\"\" default=\"\" />\n"
      "            <Attributes attributes=\"" + AttributeText(CParameter::Attribute(1008)) + "\" />\n"
      "        </PDID>\n"
      "        <MotionTask id=\"2\">\n"
      "            <Move target=\"-10\" velocity=\"300\" velocitycounts=\"0\" accel=\"1000\" decel=\"2000\" />\n"
      "            <Control word=\"8193\" tabnumber=\"0\" nexttask=\"7\" delay=\"50\" />\n"
      "        </MotionTask>\n"
      "    </Drive>\n"
      "</Drives>\n";
  EXPECT_EQ(xml.substr(0, head.size()), head);
  // On failure the first 600 characters are printed to show what was written instead.
  EXPECT_NE(xml.find(kvp), std::string::npos) << xml.substr(0, 600);
  ASSERT_GE(xml.size(), tail.size());
  EXPECT_EQ(xml.substr(xml.size() - tail.size()), tail);
}

TEST(OfflineCollection, PdidElementsWithBadAttributesAreIgnoredEntirely) {
  const int number = Number("OPMODE");
  // The accepted case spells the type "int32" in lower case, so type names are matched without
  // regard to case; every other case uses "Int32" and changes one thing.
  const std::string good = "<PDID name=\"OPMODE\" number=\"" + std::to_string(number) + "\" type=\"int32\"";
  const std::string values = "><Values current=\"2\" min=\"0\" max=\"9\" default=\"8\" /></PDID>\n";
  struct Case {
    const char* what;
    std::string element;
    uint32_t expected;
  };
  // OPMODE is 8 on a fresh drive, so a case expecting 8 had its whole element ignored, including
  // its current value of 2.
  const Case cases[] = {
      {"accepted", good + values, 2},
      {"extra attribute", good + " extra=\"1\"" + values, 8},
      {"number 0", "<PDID name=\"OPMODE\" number=\"0\" type=\"Int32\"" + values, 8},
      {"blank in name", "<PDID name=\"OP MODE\" number=\"" + std::to_string(number) + "\" type=\"Int32\"" + values, 8},
      {"unknown type", "<PDID name=\"OPMODE\" number=\"" + std::to_string(number) + "\" type=\"Double\"" + values, 8},
      {"type unlike the table's", "<PDID name=\"OPMODE\" number=\"" + std::to_string(number) + "\" type=\"Float\"" + values, 8},
      {"signed number", "<PDID name=\"OPMODE\" number=\"+" + std::to_string(number) + "\" type=\"Int32\"" + values, 8},
  };
  for (const Case& c : cases) {
    // A new collection for each case keeps values from leaking between cases.
    COfflineCollection collection("/nonexistent", 1);
    std::string message;
    ASSERT_TRUE(collection.FromXml(OneDriveFile(c.element), message)) << c.what;
    ASSERT_EQ(collection.Count(), 1u);
    EXPECT_EQ(ValueOf(*collection.At(0), "OPMODE").Long(), c.expected) << c.what;
  }
}

TEST(OfflineCollection, NamesOfTheTableOutsideThePlainCharactersAreRead) {
  // These names hold underscores or are a single backslash; each must still be found in the table
  // and read back.
  for (const char* name : {"EN_P_I", "O_TAB", "DR_TYPE", "\\"}) {
    const int number = Number(name);
    ASSERT_GT(number, 0) << name;
    const CPDIDDescription description = CParameter::DescribeFromTable(static_cast<uint32_t>(number));
    CDriveOffline fresh;
    // One more than the fresh value, so a read that kept the default would fail.
    const CPDIDValue wanted = CPDIDValue::Make(description.type, static_cast<int32_t>(ValueOf(fresh, name).Long() + 1));
    // The type attribute is taken from the table's own type through kXmlTypeNames, so only the
    // name is under test.
    const std::string element = "<PDID name=\"" + std::string(name) + "\" number=\"" + std::to_string(number) +
                                "\" type=\"" + kXmlTypeNames[description.type - 1] +
                                "\"><Values current=\"" + wanted.Text() + "\" min=\"0\" max=\"0\" default=\"0\" /></PDID>";
    COfflineCollection collection("/nonexistent", 1);
    std::string message;
    ASSERT_TRUE(collection.FromXml(OneDriveFile(element), message));
    EXPECT_EQ(ValueOf(*collection.At(0), name).Text(), wanted.Text()) << name;
  }
}

TEST(OfflineCollection, AttributeTextsAreReadByTheirPatterns) {
  struct Case {
    const char* text;
    bool readOnly;
    uint32_t userLevel;
    uint32_t priority;
  };
  // Parts are found by pattern. UserLevel8 gives user level 0, "priority2" in lower case gives
  // priority 2, and Hidden and Bogus are ignored without the element being refused.
  const Case cases[] = {
      {"readonly,UserLevel3", true, 3, 0},
      {"UserLevel0", false, 0, 0},
      {"UserLevel8,Priority7", false, 0, 7},
      {"Hidden,priority2,Bogus", false, 0, 2},
  };
  const int number = Number("OPMODE");
  for (const Case& c : cases) {
    const std::string element = "<PDID name=\"OPMODE\" number=\"" + std::to_string(number) +
                                "\" type=\"Int32\"><Attributes attributes=\"" + c.text + "\" /></PDID>";
    COfflineCollection collection("/nonexistent", 1);
    std::string message;
    ASSERT_TRUE(collection.FromXml(OneDriveFile(element), message));
    // The stored attribute is split back into parts, so each expectation checks one part.
    const AttributeParts parts = SplitAttribute(collection.At(0)->StoredDescription(number).attribute);
    EXPECT_EQ(parts.readOnly, c.readOnly) << c.text;
    EXPECT_EQ(parts.userLevel, c.userLevel) << c.text;
    EXPECT_EQ(parts.priority, c.priority) << c.text;
  }
}

// Each save renames the drive, so every file tells which save wrote it.
void SaveNamed(COfflineCollection& collection, const std::string& name) {
  collection.At(0)->SetName(name);
  std::string message;
  ASSERT_TRUE(collection.Save(false, message)) << message;
}

// Looks for the drive's name only, which SaveNamed changes on every save.
bool FileHoldsDrive(const fs::path& path, const std::string& name) {
  return FileText(path).find("<Drive name=\"" + name + "\"") != std::string::npos;
}

TEST(OfflineCollection, BackupsRotateBehindTheCurrentFile) {
  // Each depth is saved depth + 1 times, one more than the number of backups kept.
  for (int depth : {2, 9}) {
    CTempFolder folder;
    COfflineCollection collection(folder.Path(), depth);
    collection.Add(std::make_unique<CDriveOffline>(&collection));
    // For depth 2 that is three saves: the current file holds "save 3", Backup 1 holds "save 2"
    // and Backup 2 holds "save 1".
    for (int save = 1; save <= depth + 1; ++save) SaveNamed(collection, "save " + std::to_string(save));
    EXPECT_TRUE(FileHoldsDrive(collection.CurrentPath(), "save " + std::to_string(depth + 1))) << depth;
    for (int k = 1; k <= depth; ++k) {
      EXPECT_TRUE(FileHoldsDrive(collection.BackupPath(k), "save " + std::to_string(depth + 1 - k))) << depth << " " << k;
    }
    // The oldest save has been pushed out, so no backup exists beyond the depth.
    EXPECT_FALSE(fs::exists(collection.BackupPath(depth + 1)));
    EXPECT_EQ(collection.BackupPath(2).filename(), "Backup 2 of OfflineDrives.xml");
  }
}

TEST(OfflineCollection, UnchangedCollectionIsNotRewritten) {
  CTempFolder folder;
  COfflineCollection collection(folder.Path(), 2);
  collection.Add(std::make_unique<CDriveOffline>(&collection));
  SaveNamed(collection, "one");
  std::string message;
  // Nothing has changed since the first save, so no backup appears; a rewrite would have rotated
  // the first file into Backup 1.
  ASSERT_TRUE(collection.Save(false, message));
  EXPECT_FALSE(fs::exists(collection.BackupPath(1)));
  // A change to a motion task alone is enough to make the next save rotate and rewrite.
  collection.At(0)->SetMotionTask(Task(1, 1), nullptr, nullptr);
  ASSERT_TRUE(collection.Save(false, message));
  EXPECT_TRUE(fs::exists(collection.BackupPath(1)));
  EXPECT_NE(FileText(collection.CurrentPath()).find("<MotionTask id=\"1\">"), std::string::npos);
}

TEST(OfflineCollection, DamagedFileIsRefusedAndKept) {
  // A file cut off inside a tag, text that is not XML, and XML with a different root element are
  // each refused.
  const char* damaged[] = {
      "<?xml version=\"1.0\" ?>\n<Drives>\n    <Drive name=\"A\">\n        <PDID name=\"KVP\" num",
      "not xml at all",
      "<?xml version=\"1.0\" ?>\n<Motors />\n",
  };
  for (const char* text : damaged) {
    CTempFolder folder;
    COfflineCollection collection(folder.Path(), 2);
    WriteFile(collection.CurrentPath(), text);
    std::string message;
    EXPECT_FALSE(collection.Load(message)) << text;
    EXPECT_NE(message.find("OfflineDrives.xml"), std::string::npos) << message;
    EXPECT_EQ(collection.Count(), 0u);
    // A refused load holds saves, so the automatic save below, with first argument false, fails.
    EXPECT_TRUE(collection.IsSaveHeld());
    // The save at shutdown must not replace the file by an empty set.
    std::string saveMessage;
    EXPECT_FALSE(collection.Save(false, saveMessage));
    EXPECT_EQ(FileText(collection.CurrentPath()), text);
    // The user's own save does, and keeps the damaged file as a backup.
    collection.Add(std::make_unique<CDriveOffline>(&collection));
    // Saving with true overrides the hold, and the damaged file is rotated unchanged into Backup
    // 1.
    EXPECT_TRUE(collection.Save(true, saveMessage)) << saveMessage;
    EXPECT_EQ(FileText(collection.BackupPath(1)), text);
    EXPECT_TRUE(collection.Load(message)) << message;
    EXPECT_EQ(collection.Count(), 1u);
  }
}

TEST(OfflineCollection, TruncatedFileYieldsTheDrivesBeforeTheDamage) {
  CTempFolder folder;
  COfflineCollection saved(folder.Path(), 2);
  for (const char* name : {"first", "second", "third"}) {
    auto drive = std::make_unique<CDriveOffline>(&saved);
    drive->SetName(name);
    saved.Add(std::move(drive));
  }
  const std::string whole = saved.ToXml();
  // Cuts the text 200 characters into the third drive, so its element never closes.
  const std::string truncated = whole.substr(0, whole.find("<Drive name=\"third\"") + 200);
  WriteFile(saved.CurrentPath(), truncated);
  COfflineCollection loaded(folder.Path(), 2);
  std::string message;
  // The load still fails, but the two complete drives before the damage are kept.
  EXPECT_FALSE(loaded.Load(message));
  ASSERT_EQ(loaded.Count(), 2u);
  EXPECT_EQ(loaded.At(1)->Name(), "second");
  EXPECT_NE(message.find("\"third\" (cut off"), std::string::npos) << message;
  EXPECT_NE(message.find("dropped"), std::string::npos) << message;
  // As with a wholly damaged file, the automatic save is refused and the truncated file stays as
  // it was.
  EXPECT_FALSE(loaded.Save(false, message));
  EXPECT_EQ(FileText(loaded.CurrentPath()), truncated);
}

// Damage inside one drive costs that drive only; the message and Dropped() name it and why.
TEST(OfflineCollection, DamageInOneDriveDropsThatDriveOnly) {
  CTempFolder folder;
  COfflineCollection saved(folder.Path(), 2);
  for (const char* name : {"first", "broken", "third"}) {
    auto drive = std::make_unique<CDriveOffline>(&saved);
    drive->SetName(name);
    saved.Add(std::move(drive));
  }
  std::string damaged = saved.ToXml();
  // Finds the first PDID inside the drive named "broken" and turns it into an unbalanced tag,
  // leaving the other drives intact.
  const size_t broken = damaged.find("<PDID", damaged.find("<Drive name=\"broken\""));
  damaged.replace(broken, 5, "<PDID <<");
  WriteFile(saved.CurrentPath(), damaged);
  COfflineCollection loaded(folder.Path(), 2);
  std::string message;
  EXPECT_FALSE(loaded.Load(message));
  ASSERT_EQ(loaded.Count(), 2u);
  EXPECT_EQ(loaded.At(0)->Name(), "first");
  EXPECT_EQ(loaded.At(1)->Name(), "third");
  // The drive kept after the dropped one must still point to the collection that loaded it.
  EXPECT_EQ(loaded.At(1)->Owner(), &loaded);
  ASSERT_EQ(loaded.Dropped().size(), 1u);
  EXPECT_EQ(loaded.Dropped()[0].name, "broken");
  // The line is the file's, so the user can find the damage.
  const auto damagedLine = std::count(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(broken), '\n') + 1;
  EXPECT_NE(loaded.Dropped()[0].reason.find("not well-formed XML at line " + std::to_string(damagedLine) + " ("),
            std::string::npos)
      << loaded.Dropped()[0].reason;
  EXPECT_NE(message.find("\"broken\""), std::string::npos) << message;
  EXPECT_TRUE(loaded.IsSaveHeld());
  // "third" now sits at index 1 because "broken" was dropped.
  EXPECT_EQ(loaded.IndicesNamed("third"), std::vector<size_t>{1});
  // A clean load forgets what an earlier one dropped.
  WriteFile(saved.CurrentPath(), saved.ToXml());
  EXPECT_TRUE(loaded.Load(message));
  EXPECT_TRUE(loaded.Dropped().empty());
  EXPECT_EQ(loaded.Count(), 3u);
}

TEST(OfflineCollection, MissingFileGivesAnEmptyCollection) {
  CTempFolder folder;
  COfflineCollection collection(folder.Path(), 1);
  std::string message;
  // A folder without the file loads as an empty collection and does not hold saves.
  EXPECT_TRUE(collection.Load(message));
  EXPECT_EQ(collection.Count(), 0u);
  EXPECT_FALSE(collection.IsSaveHeld());
}

TEST(OfflineCollection, IdsStayWithTheirDrives) {
  COfflineCollection collection("/nonexistent", 1);
  // Ids come from Add and differ from indices: after the first drive is removed, the second moves
  // to index 0 but keeps its id.
  const uint32_t first = collection.Add(std::make_unique<CDriveOffline>(&collection));
  const uint32_t second = collection.Add(std::make_unique<CDriveOffline>(&collection));
  EXPECT_NE(first, second);
  const CDriveOffline* secondDrive = collection.At(1);
  EXPECT_TRUE(collection.Remove(first));
  EXPECT_FALSE(collection.Remove(first));
  EXPECT_EQ(collection.IndexOf(first), -1);
  EXPECT_EQ(collection.IndexOf(second), 0);
  EXPECT_EQ(collection.IdOf(secondDrive), second);
  EXPECT_EQ(collection.IdOf(nullptr), -1);
  // The third Add returns 2 although only one drive remains, so the next id does not follow the
  // number of drives.
  EXPECT_EQ(collection.Add(std::make_unique<CDriveOffline>(&collection)), 2u);
}

}  // namespace
