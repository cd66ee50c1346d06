// Presets through the PTZ service: numbers as tokens, names kept in the
// state file across restarts, the file written atomically, and a corrupt
// file set aside rather than emptied.
#include "onvif_fixture.h"

#include <fstream>
#include <sstream>

namespace onvif::testing {
namespace {

// A plain C string, so a caller that appends a literal must wrap that literal in std::string
// first, because two character pointers cannot be added.
const char *const kProfile = "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>";

// Sends the arguments as raw XML straight after the profile token of camera 1 and checks nothing
// itself. A caller that ignores the reply will notice a refusal only through its later
// expectations.
Reply setPreset(Device &device, const std::string &arguments) {
  return device.ptzCall("SetPreset", kProfile + arguments);
}

// Reads the list back through GetPresets as a map from token to name. A reply without a
// GetPresetsResponse, such as a fault, also gives an empty map, and two entries with one token
// would collapse into one.
std::map<std::string, std::string> presets(Device &device, int camera = 1) {
  const Reply reply = device.ptzCall(
      "GetPresets", "<tptz:ProfileToken>Profile_" + std::to_string(camera) +
                        "</tptz:ProfileToken>");
  std::map<std::string, std::string> out;
  // XPath positions start at 1, so the loop runs from 1 up to and including the count.
  for (int i = 1; i <= reply.count("//tptz:GetPresetsResponse/tptz:Preset");
       ++i) {
    const std::string at = "//tptz:Preset[" + std::to_string(i) + "]";
    out[reply.text(at + "/@token")] = reply.text(at + "/tt:Name");
  }
  return out;
}

// Returns the whole file as text. A file that cannot be opened gives the same empty string as an
// empty file, so a test that must tell the two apart has to check for existence separately.
std::string contents(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Presets, SetStoresOnTheDomeAndKeepsTheName) {
  // An empty string means absence in the last three fields: no token in the reply, no call to the
  // driver, no fault. A refused row therefore has an empty token and call, and an accepted one an
  // empty fault.
  struct Row {
    const char *name;
    std::string arguments;
    std::string token;
    std::string call;
    std::string fault;
  };
  // Calls read "set", camera, preset number. The tokens 255 and 256 sit on either side of the
  // upper limit, and "Preset_1" shows that a token must be a number, not merely contain one.
  const Row rows[] = {
      {"no token: the lowest free number", "", "1", "set 1 1", ""},
      {"a token and a name, in the schema's order",
       "<tptz:PresetName>Door</tptz:PresetName><tptz:PresetToken>7</tptz:PresetToken>",
       "7", "set 1 7", ""},
      {"a token and a name, token first",
       "<tptz:PresetToken>8</tptz:PresetToken><tptz:PresetName>Gate</tptz:PresetName>",
       "8", "set 1 8", ""},
      {"a token only", "<tptz:PresetToken>255</tptz:PresetToken>", "255",
       "set 1 255", ""},
      {"a token beyond the document's range",
       "<tptz:PresetToken>256</tptz:PresetToken>", "", "",
       "env:Sender ter:InvalidArgVal ter:NoToken"},
      {"a token that is not a number",
       "<tptz:PresetToken>Preset_1</tptz:PresetToken>", "", "",
       "env:Sender ter:InvalidArgVal ter:NoToken"},
      {"64 characters, 128 bytes",
       "<tptz:PresetToken>9</tptz:PresetToken><tptz:PresetName>" +
           [] {
             // Each é takes two bytes, so 64 of them make 128 bytes and are still accepted, while
             // the next row's 65 one-byte letters are refused. Together the two rows pin the limit
             // to characters rather than bytes.
             std::string name;
             for (int i = 0; i < 64; ++i)
               name += "\xC3\xA9"; // é in UTF-8
             return name;
           }() +
           "</tptz:PresetName>",
       "9", "set 1 9", ""},
      {"a name longer than a tt:Name",
       "<tptz:PresetName>" + std::string(65, 'x') + "</tptz:PresetName>", "",
       "", "env:Sender ter:InvalidArgVal ter:InvalidPresetName"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new device for each row keeps the numbers independent: the row without a token expects 1
    // only because nothing has been stored yet.
    Device device;
    const Reply reply = setPreset(device, row.arguments);
    EXPECT_EQ(reply.fault(), row.fault);
    EXPECT_EQ(reply.text("//tptz:SetPresetResponse/tptz:PresetToken"),
              row.token);
    // The whole list is compared, so an extra call fails the row as surely as a missing one.
    EXPECT_EQ(device.backend.takeCalls(),
              row.call.empty() ? std::vector<std::string>{}
                               : std::vector<std::string>{row.call});
  }
}

// Names as a client lists them one a line: a character that breaks the
// line, hides text or turns it round is refused with the character named,
// and nothing reaches the dome.
TEST(Presets, ANameRefusesControlAndFormatCharacters) {
  struct Row {
    const char *name;
    std::string text;   // as written in the request
    std::string reason; // the fault's; empty: taken
  };
  // Line breaks are written as character references because an XML parser turns a literal carriage
  // return into a newline before the service could see it. Some literals are split in two, as in
  // "\xBC" followed by "d", because a hex escape takes in every hex digit after it and would
  // swallow the letter.
  const Row rows[] = {
      {"letters, an accent and an emoji",
       "Tor S\xC3\xBC"
       "d \xF0\x9F\x9A\xAA",
       ""},
      {"a tab", "Door\tA",
       "the preset name holds the control character U+0009"},
      {"a newline, as a reference", "Door&#10;Gate",
       "the preset name holds the control character U+000A"},
      {"a carriage return", "Door&#13;", "holds the control character U+000D"},
      {"DEL", "Door\x7F", "holds the control character U+007F"},
      {"next line (C1)", "Door&#x85;Gate",
       "holds the control character U+0085"},
      {"a C1 escape introducer",
       "\xC2\x9B"
       "2J",
       "holds the control character U+009B"},
      {"the line separator", "Door&#x2028;Gate",
       "holds the format character U+2028"},
      {"the paragraph separator", "Door&#x2029;",
       "holds the format character U+2029"},
      {"a right-to-left override", "&#x202E;etaG",
       "holds the format character U+202E"},
      {"a right-to-left isolate", "Door&#x2067;1",
       "holds the format character U+2067"},
      {"a right-to-left mark", "Door&#x200F;",
       "holds the format character U+200F"},
      {"a zero-width space", "Do&#x200B;or",
       "holds the format character U+200B"},
      {"a byte-order mark", "&#xFEFF;Door",
       "holds the format character U+FEFF"},
      {"65 characters", std::string(65, 'x'),
       "the preset name has 65 characters, more than 64"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Device device;
    const Reply reply = setPreset(
        device, "<tptz:PresetToken>4</tptz:PresetToken><tptz:PresetName>" +
                    row.text + "</tptz:PresetName>");
    if (row.reason.empty()) {
      EXPECT_EQ(reply.fault(), "");
      // The number 4 is the sixth byte and the last byte is the XOR of the seven before it: A0 ^
      // AF is 0F, with 03 it is 0C, with 04 it is 08.
      EXPECT_EQ(device.backend.takeFrames(),
                std::vector<std::string>{"A0 00 00 03 00 04 AF 08"});
      continue;
    }
    EXPECT_EQ(reply.fault(),
              "env:Sender ter:InvalidArgVal ter:InvalidPresetName");
    // Searched for as a part of the text, since most rows give only the end of the message. The
    // full text is printed on failure.
    EXPECT_NE(reply.text("//env:Reason/env:Text").find(row.reason),
              std::string::npos)
        << reply.text("//env:Reason/env:Text");
    EXPECT_EQ(device.backend.takeFrames(), std::vector<std::string>{});
    // The refusal must also come before the number is taken: an entry "4" listed without its name
    // would fail here.
    EXPECT_TRUE(presets(device).empty());
  }
}

TEST(Presets, ListGotoRemoveAndLowestFree) {
  Device device;
  setPreset(device, "<tptz:PresetName>Door</tptz:PresetName>");
  setPreset(device, "<tptz:PresetToken>3</tptz:PresetToken>");
  // With 1 and 3 taken, the lowest free number is 2, the gap between them, not 4, the one after
  // the highest.
  setPreset(device, "");
  EXPECT_EQ(presets(device), (std::map<std::string, std::string>{
                                 {"1", "Door"}, {"2", "2"}, {"3", "3"}}))
      << "unnamed presets go by their number";
  // The request carries a token but no name, which for a preset that already has a name must not
  // reset it to its number.
  setPreset(device, "<tptz:PresetToken>1</tptz:PresetToken>");
  EXPECT_EQ(presets(device)["1"], "Door") << "storing again keeps the name";
  EXPECT_TRUE(presets(device, 2).empty()) << "presets are per camera";

  // Drops the frames of the four stores above, so that the next comparison sees the goto alone.
  device.backend.takeFrames();
  device.ptzCall("GotoPreset",
                 kProfile +
                     std::string("<tptz:PresetToken>3</tptz:PresetToken>"));
  EXPECT_EQ(device.backend.takeFrames(),
            std::vector<std::string>{"A0 00 00 07 00 03 AF 0B"});
  // Number 40 was not stored here and is not in the list, yet going to it succeeds. RemovePreset
  // below is stricter and refuses a number the list does not hold.
  EXPECT_EQ(
      device
          .ptzCall("GotoPreset",
                   kProfile +
                       std::string("<tptz:PresetToken>40</tptz:PresetToken>"))
          .status(),
      200)
      << "a preset stored from elsewhere can be gone to";
  // Discards the frame of the goto to 40, without which the check that removal sends nothing would
  // fail.
  device.backend.takeFrames();

  EXPECT_EQ(
      device
          .ptzCall("RemovePreset",
                   kProfile +
                       std::string("<tptz:PresetToken>2</tptz:PresetToken>"))
          .status(),
      200);
  EXPECT_TRUE(device.backend.takeFrames().empty())
      << "no frame clears a preset";
  // The first removal took 2 off the list, so repeating the same request finds no such token.
  EXPECT_EQ(
      device
          .ptzCall("RemovePreset",
                   kProfile +
                       std::string("<tptz:PresetToken>2</tptz:PresetToken>"))
          .fault(),
      "env:Sender ter:InvalidArgVal ter:NoToken");
  // The removed number is free again and is once more the lowest, with 1 and 3 still taken.
  EXPECT_EQ(setPreset(device, "").text("//tptz:PresetToken"), "2");
}

TEST(Presets, RefusedWhileMoving) {
  Device device;
  device.ptzCall("ContinuousMove",
                 kProfile + std::string("<tptz:Velocity><tt:PanTilt "
                                        "x=\"1\" y=\"0\"/></tptz:Velocity>"));
  // Clears the call made by the move itself, so what is left afterwards can come only from
  // SetPreset.
  device.backend.takeCalls();
  EXPECT_EQ(setPreset(device, "").fault(),
            "env:Receiver ter:Action ter:MovingPTZ");
  EXPECT_TRUE(device.backend.takeCalls().empty());
}

TEST(StateFile, NamesSurviveARestartAndTheFileIsReplacedWhole) {
  ScratchFolder folder;
  const std::string path = folder.file("deep/er/onvif.state");
  std::string endpoint;
  {
    // The inner block ends this device's life before the file is read again, which stands in for a
    // restart: only what reached the disk can be found below.
    Device device;
    device.file = StateFile(path);
    State state;
    std::string report;
    // A missing file is an ordinary first start, reported differently from a corrupt one. The
    // endpoint noted next is the one the reloaded state must show again.
    ASSERT_EQ(device.file.load(state, report), StateFile::Loaded::Missing);
    endpoint = state.endpoint;
    // The front end is built on the file and state just loaded, so the preset stored next is saved
    // under this path together with that endpoint.
    device.frontEnd = std::make_unique<FrontEnd>(
        Device::defaults(), device.backend, device.file, state);
    setPreset(device, "<tptz:PresetToken>5</tptz:PresetToken>"
                      "<tptz:PresetName>Car park</tptz:PresetName>");
  }
  // Masks out all bits but those for other users, so read, write and execute must each be off for
  // them. The group's bits are not checked.
  EXPECT_EQ(std::filesystem::status(path).permissions() &
                std::filesystem::perms::others_all,
            std::filesystem::perms::none);
  for (const auto &entry :
       std::filesystem::directory_iterator(folder.file("deep/er")))
    EXPECT_EQ(entry.path().filename(), "onvif.state")
        << "no temporary file is left";

  StateFile file(path);
  State state;
  std::string report;
  ASSERT_EQ(file.load(state, report), StateFile::Loaded::Read) << report;
  EXPECT_EQ(state.endpoint, endpoint) << "the device keeps its identity";
  // The outer key is the camera and the inner one the preset number.
  EXPECT_EQ(state.presets[1][5], "Car park");
}

TEST(StateFile, ACorruptFileIsSetAsideAndReported) {
  // The sound file that the damaged ones vary: a header, the endpoint, tab-separated presets of
  // camera, number and name, and an end line with the count of presets. It is loaded last to show
  // that the refusals come from the damage and not from the format.
  const std::string whole = "psp-onvif-state 1\nendpoint\turn:uuid:1\n"
                            "preset\t1\t5\tDoor\nend\t1\n";
  // The third text promises two presets but holds one, the fourth has a number above 255, and the
  // last is another format altogether. The empty text must count as corrupt, not as missing.
  const char *const corrupt[] = {
      "",                                          // empty
      "psp-onvif-state 1\nendpoint\turn:uuid:1\n", // cut before its end line
      "psp-onvif-state 1\nendpoint\turn:uuid:1\npreset\t1\t5\tDoor\nend\t2\n",
      "psp-onvif-state 1\nendpoint\turn:uuid:1\npreset\t1\t999\tX\nend\t1\n",
      "{\"presets\": []}\n",
  };
  for (const char *text : corrupt) {
    SCOPED_TRACE(text);
    ScratchFolder folder;
    const std::string path = folder.file("onvif.state");
    // The temporary stream closes at the end of this statement, so the text is on disk before load
    // reads it.
    std::ofstream(path) << text;
    StateFile file(path);
    State state;
    std::string report;
    ASSERT_EQ(file.load(state, report), StateFile::Loaded::SetAside);
    EXPECT_NE(report.find("corrupt"), std::string::npos) << report;
    EXPECT_NE(report.find(file.setAside()), std::string::npos) << report;
    EXPECT_EQ(contents(file.setAside()), text) << "kept as it was";
    EXPECT_FALSE(std::filesystem::exists(path));
    // The third text holds a well-formed preset before its wrong count, so an empty map shows that
    // nothing read before the error is kept.
    EXPECT_TRUE(state.presets.empty());
    // The device still needs an identity, so load supplies an endpoint even when the file gives
    // none that can be used.
    EXPECT_FALSE(state.endpoint.empty());
  }
  ScratchFolder folder;
  const std::string path = folder.file("onvif.state");
  std::ofstream(path) << whole;
  State state;
  std::string report;
  EXPECT_EQ(StateFile(path).load(state, report), StateFile::Loaded::Read)
      << report;
  EXPECT_EQ(state.presets[1][5], "Door");
}

// A preset is stored whole or not at all: its name is saved before the
// dome is told to store the position, so a name that cannot be kept sends
// nothing, and a frame that cannot go out keeps the earlier names.
TEST(StateFile, APresetIsStoredWholeOrNotAtAll) {
  // The field line is the status the backend returns for the second store, and fault is only the
  // beginning of the expected fault.
  struct Row {
    const char *name;
    bool fileFails;
    Status line;
    std::string fault;
    std::vector<std::string> frames;
  };
  const Row rows[] = {
      {"the name cannot be saved",
       true,
       Status::Done,
       "env:Receiver ter:Action",
       {}},
      {"the line fails after the name was saved",
       false,
       Status::LineLost,
       "env:Receiver ter:Action",
       {"A0 00 00 03 00 04 AF 08"}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Device device;
    const std::string path = device.folder.file("state/onvif.state");
    setPreset(device, "<tptz:PresetToken>3</tptz:PresetToken>"
                      "<tptz:PresetName>Door</tptz:PresetName>");
    // Taken after the first store, so it holds Door under number 3 and is the text that must still
    // be there at the end.
    const std::string saved = contents(path);
    device.backend.takeFrames();
    if (row.fileFails) {
      // A regular file stands where a folder is needed, so nothing can be created below it. Unlike
      // removed permissions, this also stops a superuser.
      std::ofstream(device.folder.file("not-a-folder")) << "x";
      // The front end is not rebuilt, so this case relies on it saving through device.file itself
      // and not through a copy.
      device.file = StateFile(device.folder.file("not-a-folder/onvif.state"));
    }
    device.backend.result = row.line;
    const Reply reply =
        setPreset(device, "<tptz:PresetToken>4</tptz:PresetToken>"
                          "<tptz:PresetName>Gate</tptz:PresetName>");
    EXPECT_EQ(reply.status(), 500);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(reply.fault().rfind(row.fault, 0), 0U) << reply.fault();
    EXPECT_EQ(device.backend.takeFrames(), row.frames);
    device.backend.result = Status::Done;
    // In the second case Gate had already been saved when the line failed, so its absence here
    // shows that the new entry was taken back.
    EXPECT_EQ(presets(device),
              (std::map<std::string, std::string>{{"3", "Door"}}));
    EXPECT_EQ(contents(path), saved) << "the file keeps the earlier names";
  }
}

} // namespace
} // namespace onvif::testing
