// The one rule for reading a secret, over a real file tree: what is read,
// what is refused and why, for the strict rule (token, ONVIF users and
// password) and for the TLS key's (its group may read it, symlinks owned
// by root or its owner are followed, as certbot lays out live/).
#include "private_file.h"

#include "file_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Another user, for files and links root hands over.
constexpr uid_t kStranger = 54321;

using Tree = FileTree;

// A file (made as its folders are) with its mode.
std::string secret(const Tree &t, const std::string &name, mode_t mode = 0600,
                   const std::string &text = "secret\n") {
  // The mode is set once the text is written and is exact, as chmod is not subject to the umask.
  std::string path = t.file(name, text);
  ::chmod(path.c_str(), mode);
  return path;
}

// A folder (and those above it) with its mode.
std::string folder(const Tree &t, const std::string &name, mode_t mode = 0700) {
  // The mode goes to the last folder of the path, not to those above it. A folder that exists
  // already is just given the mode, so the cases first put a file in place and then open its
  // folder with this.
  std::string path = t.folder(name);
  ::chmod(path.c_str(), mode);
  return path;
}

enum class Rule { Strict, Key };

// The strict rule is PrivateRule as it is by default; the key's rule is that with two permissions
// added and a name.
platform::PrivateRule ruleOf(Rule rule) {
  platform::PrivateRule out;
  if (rule == Rule::Key) {
    // Errors begin with this name where there is one, and with the path where there is none; the
    // test below checks for it.
    out.name = "the key";
    out.groupMayRead = true;
    out.symlinks = true;
  }
  return out;
}

// One file tree and the result of reading from it. `make` runs inside the test on an empty tree
// and returns the path to read, which may be a link or a name that does not exist.
struct Case {
  const char *what;
  Rule rule;
  platform::PrivateRead outcome;
  std::function<std::string(const Tree &)> make; // the path to read
  std::string reason;  // part of the error; "" when read
  // Giving a file to another user takes root's rights, so these cases are passed over when the
  // test runs without them.
  bool asRoot = false; // hands files to another user
};

const platform::PrivateRead Read = platform::PrivateRead::Read;
const platform::PrivateRead Missing = platform::PrivateRead::Missing;
const platform::PrivateRead Refused = platform::PrivateRead::Refused;

// The link is relative to its own folder: from live/site, "../../archive/site" leads back to the
// tree's root and down again. The mode goes to "archive", a folder above the key's own, so 0777
// there tests the way to the key.
std::string certbot(const Tree &t, mode_t archive) {
  secret(t, "archive/site/privkey1.pem", 0600);
  ::chmod(t.at("archive").c_str(), archive);
  return t.link("live/site/privkey.pem", "../../archive/site/privkey1.pem");
}

// The strict rule's cases (made when the test runs, not at load).
std::vector<Case> strictCases() {
  return {
      {"a file its owner alone may read", Rule::Strict, Read,
       [](const Tree &t) { return secret(t, "token"); }, ""},
      {"its group may read it", Rule::Strict, Refused,
       [](const Tree &t) { return secret(t, "token", 0640); },
       "token: its group or others may read or change it; refused (chmod "
       "go-rwx "},
      {"others may read it", Rule::Strict, Refused,
       [](const Tree &t) { return secret(t, "token", 0644); },
       "its group or others may read or change it"},
      {"others alone may read it", Rule::Strict, Refused,
       [](const Tree &t) { return secret(t, "token", 0604); },
       "its group or others may read or change it"},
      {"its group may run it", Rule::Strict, Refused,
       [](const Tree &t) { return secret(t, "token", 0610); },
       "its group or others may read or change it"},
      {"no such file", Rule::Strict, Missing,
       [](const Tree &t) { return t.at("none"); }, "none: no such file"},
      {"no such folder", Rule::Strict, Missing,
       [](const Tree &t) { return t.at("gone/token"); }, "token: no such file"},
      {"a named pipe, refused and not waited on", Rule::Strict, Refused,
       [](const Tree &t) {
         ::mkfifo(t.at("pipe").c_str(), 0600);
         // The pipe has no writer, so a reader that opened it in the ordinary way would hang here
         // rather than fail.
         return t.at("pipe");
       },
       "pipe: not a regular file; refused"},
      {"a folder", Rule::Strict, Refused,
       [](const Tree &t) { return folder(t, "dir"); },
       "dir: not a regular file; refused"},
      {"larger than 64 KiB", Rule::Strict, Refused,
       [](const Tree &t) {
         // 64 * 1024 + 1 = 65537 bytes, one more than the limit.
         return secret(t, "big", 0600, std::string(64 * 1024 + 1, 'x'));
       },
       "big: larger than 64 KiB; refused"},
      {"a symlink to a private file", Rule::Strict, Refused,
       [](const Tree &t) { return t.link("link", secret(t, "token")); },
       "link: a symlink; refused (name the file itself)"},
      {"reached through a symlinked folder", Rule::Strict, Refused,
       [](const Tree &t) {
         // The file and its real folder are in order; the link in the middle of the path is what
         // is refused.
         secret(t, "real/token");
         t.link("link", t.at("real"));
         return t.at("link/token");
       },
       "/link, which may be pointed elsewhere; refused"},
      {"a symlinked folder left by '..'", Rule::Strict, Refused,
       [](const Tree &t) {
         // The system takes "link/.." to be "deep", the parent of the link's target, while
         // striking out the text would give the private "token" in the root. The path therefore
         // has to be walked step by step, and the link is met on the way.
         secret(t, "token");
         t.link("link", folder(t, "deep/deeper"));
         return t.at("link/../token");
       },
       "/link, which may be pointed elsewhere"},
      {"'..' and '.' on the way", Rule::Strict, Read,
       [](const Tree &t) {
         // The same dots without a link among them lead to one place alone, so they are allowed.
         secret(t, "token");
         folder(t, "sub");
         return t.at("sub/.././token");
       },
       ""},
      {"its folder others may write, sticky or not", Rule::Strict, Refused,
       [](const Tree &t) {
         // The file comes first because making it creates the folder, which is then opened.
         // Compare the sticky folder further up the path below, which is accepted.
         secret(t, "shared/token");
         folder(t, "shared", 01777);
         return t.at("shared/token");
       },
       "others may write its folder "},
      {"its folder its group may write", Rule::Strict, Refused,
       [](const Tree &t) {
         secret(t, "team/token");
         folder(t, "team", 0770);
         return t.at("team/token");
       },
       "others may write its folder "},
      {"a folder above that others may write", Rule::Strict, Refused,
       [](const Tree &t) {
         // The file's own folder is left as it was made; the one above it is open, and whoever may
         // write there could put another "own" in its place.
         secret(t, "open/own/token");
         folder(t, "open", 0777);
         return t.at("open/own/token");
       },
       "others may write the folder on its way "},
      {"a sticky folder above, as /tmp is", Rule::Strict, Read,
       [](const Tree &t) {
         // In a sticky folder others cannot rename or remove an entry that is not theirs, so "own"
         // stays where it is and the path holds.
         secret(t, "sticky/own/token");
         folder(t, "sticky", 01777);
         return t.at("sticky/own/token");
       },
       ""},
      {"its folder another user's", Rule::Strict, Refused,
       [](const Tree &t) {
         // The folder's mode is left alone, so its owner is the one thing that differs from an
         // accepted case: an owner can change what the folder holds.
         secret(t, "theirs/token");
         ::chown(t.at("theirs").c_str(), kStranger, kStranger);
         return t.at("theirs/token");
       },
       "others may write its folder ", true},

  };
}

// The key's rule: what it allows beyond the strict one, and no more.
std::vector<Case> keyCases() {
  return {
      {"a key its group may read", Rule::Key, Read,
       [](const Tree &t) { return secret(t, "key.pem", 0640); }, ""},
      {"a key its group may change", Rule::Key, Refused,
       [](const Tree &t) { return secret(t, "key.pem", 0660); },
       "the key: others may read or change it, or its group change it; "
       "refused (chmod o-rwx,g-wx "},
      {"a key others may read", Rule::Key, Refused,
       [](const Tree &t) { return secret(t, "key.pem", 0604); },
       "others may read or change it"},
      {"a key through certbot's live/ links", Rule::Key, Read,
       [](const Tree &t) { return certbot(t, 0700); }, ""},
      {"a key whose link leads into a folder others may write", Rule::Key,
       Refused, [](const Tree &t) { return certbot(t, 0777); },
       "others may write the folder on its way "},
      {"a key whose link is in a folder others may write", Rule::Key, Refused,
       [](const Tree &t) {
         // The key lies in a folder that is in order, but the link to it does not: whoever may
         // write "open" could make the link lead elsewhere. Both ends of a link have to be
         // checked.
         secret(t, "safe/key.pem");
         t.link("open/key.pem", t.at("safe/key.pem"));
         folder(t, "open", 0777);
         return t.at("open/key.pem");
       },
       "others may write the folder on its way "},
      {"a key whose link another user owns, in a sticky folder", Rule::Key,
       Refused,
       [](const Tree &t) {
         // The sticky folder by itself would pass, so the refusal has to come from the link's
         // owner. lchown changes the link and leaves the key's owner as it was.
         secret(t, "safe/key.pem");
         const std::string link =
             t.link("sticky/key.pem", t.at("safe/key.pem"));
         ::lchown(link.c_str(), kStranger, kStranger);
         folder(t, "sticky", 01777);
         return t.at("sticky/key.pem");
       },
       "/sticky/key.pem, which is neither root's nor the file owner's", true},
      {"a key behind a loop of links", Rule::Key, Refused,
       [](const Tree &t) {
         // A link may be made before its target exists, so "a" can point to "b" first. Each then
         // leads to the other, and a limit on the links followed is what ends the walk.
         t.link("a", t.at("b"));
         return t.link("b", t.at("a"));
       },
       "the key: more than 40 symlinks on its way; refused"},
  };
}

TEST(PrivateFile, ReadsOnlyWhatNoneButItsOwnerCanReadOrReplace) {
  std::vector<Case> cases = strictCases();
  // The key's cases are moved onto the end of the strict ones, so both rules go through the same
  // checks.
  for (Case &c : keyCases())
    cases.push_back(std::move(c));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Said on the output, so a run without root shows which cases were left out.
    if (c.asRoot && ::geteuid() != 0) {
      std::cout << "not tried without root: " << c.what << "\n";
      continue;
    }
    // A new tree for each case, which lives until the checks are over; modes and links from one
    // case cannot reach another.
    const Tree tree("psp-private");
    const std::string path = c.make(tree);
    const platform::PrivateRule rule = ruleOf(c.rule);
    // Filled beforehand, so a read that added to the text or left it alone would show.
    std::string content = "left from before";
    std::string error;
    EXPECT_EQ(platform::readPrivateFile(path, rule, content, error), c.outcome)
        << error;
    if (c.outcome == Read) {
      // The accepted cases all use the default text of secret(), and it comes back whole, with its
      // line end.
      EXPECT_EQ(content, "secret\n");
      continue;
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // rfind with position 0 looks at the start alone, so the error has to begin with the name:
    // "the key: " for the key's rule, the path as it was given for the strict one.
    const std::string name = rule.name.empty() ? path : rule.name;
    EXPECT_EQ(error.rfind(name + ": ", 0), 0U) << error;
  }
}

} // namespace
