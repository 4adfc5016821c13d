// The property bag, the object registry with its id reuse and exchange, the
// handle texts and TextValue.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "sequence_test_support.h"

namespace {

using namespace sequence;
using seqtest::WorkspaceTest;

class ObjectModel : public WorkspaceTest {};

TEST_F(ObjectModel, BagCreatesValuesUpToTheIndexAndKeepsTheFirstSpelling) {
  QLObject object;
  object.Set("color", 2, "red");
  EXPECT_EQ(object.Count("color"), 3);
  EXPECT_EQ(object.Get("color", 0), TextValue::Of(""));
  EXPECT_EQ(object.Get("color", 1), TextValue::Of(""));
  EXPECT_EQ(object.Get("COLOR", 2), TextValue::Of("red"));
  EXPECT_STREQ(object.AttrName(0), "color");
  object.Set("Color", -1, "blue");  // a negative index sets value 0
  EXPECT_EQ(object.Get("color", -5), TextValue::Of("blue"));
  EXPECT_TRUE(object.Get("color", 3).IsNull());
  EXPECT_TRUE(object.Get("size", 0).IsNull());
  EXPECT_EQ(object.Count("size"), 0);
  EXPECT_EQ(object.FindAttr(nullptr), -1);
  EXPECT_EQ(object.AttrName(1), nullptr);
  object.Set(nullptr, 0, "x");
  object.Set("shape", 0, nullptr);
  EXPECT_EQ(object.AttrCount(), 1);
}

TEST_F(ObjectModel, RegistryReusesFreedIdsAndGrowsByDoubling) {
  std::vector<std::unique_ptr<QLObject>> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(std::make_unique<QLObject>());
  EXPECT_EQ(objects[0]->id(), 1);
  EXPECT_EQ(objects[2]->id(), 3);
  objects[1].reset();
  EXPECT_EQ(FindObjectById(2), nullptr);
  objects[1] = std::make_unique<QLObject>();
  EXPECT_EQ(objects[1]->id(), 2);
  EXPECT_EQ(RegistryCapacity(), 32);
  while (objects.size() < 33) objects.push_back(std::make_unique<QLObject>());
  EXPECT_EQ(objects[32]->id(), 33);
  EXPECT_EQ(RegistryCapacity(), 64);
  EXPECT_EQ(FindObjectById(33), objects[32].get());
  EXPECT_EQ(FindObjectById(0), nullptr);
  EXPECT_EQ(FindObjectById(34), nullptr);
}

TEST_F(ObjectModel, SetObjectIdExchangesWithTheHolder) {
  std::vector<std::unique_ptr<QLObject>> objects;
  for (int i = 0; i < 5; ++i) objects.push_back(std::make_unique<QLObject>());
  QLObject* a = objects[4].get();  // id 5
  QLObject* b = objects[1].get();  // id 2
  EXPECT_TRUE(SetObjectId(a, 2));
  EXPECT_EQ(a->id(), 2);
  EXPECT_EQ(b->id(), 5);
  EXPECT_EQ(FindObjectById(2), a);
  EXPECT_EQ(FindObjectById(5), b);
  // To a free id: the old slot becomes free.
  EXPECT_TRUE(SetObjectId(b, 7));
  EXPECT_EQ(FindObjectById(5), nullptr);
  EXPECT_EQ(RegistryUsed(), 7);
  EXPECT_FALSE(SetObjectId(b, 0));
  EXPECT_FALSE(SetObjectId(nullptr, 3));
  EXPECT_FALSE(SetObjectId(b, kMaxObjectId + 1));
  EXPECT_EQ(b->id(), 7);
}

TEST_F(ObjectModel, SetObjectIdGrowsTheTableToTheId) {
  std::vector<std::unique_ptr<QLObject>> objects;
  for (int i = 0; i < 10; ++i) objects.push_back(std::make_unique<QLObject>());
  EXPECT_EQ(RegistryCapacity(), 32);
  EXPECT_TRUE(SetObjectId(objects[9].get(), 40));
  EXPECT_EQ(RegistryCapacity(), 64);
  EXPECT_EQ(RegistryUsed(), 40);
  for (int id = 10; id <= 39; ++id) EXPECT_EQ(FindObjectById(id), nullptr) << id;
  // The next new object takes the lowest free id.
  QLObject next;
  EXPECT_EQ(next.id(), 10);
}

TEST_F(ObjectModel, SetObjectIdOnAnEmptyRegistryStartsWithEightSlots) {
  ResetObjectRegistryForTests();
  QLObject* object = new QLObject;  // registered in a fresh table of 32
  ResetObjectRegistryForTests();   // forget it, as if it stood nowhere
  EXPECT_TRUE(SetObjectId(object, 3));
  EXPECT_EQ(RegistryCapacity(), 8);
  EXPECT_EQ(FindObjectById(3), object);
  delete object;
  EXPECT_EQ(FindObjectById(3), nullptr);
}

TEST_F(ObjectModel, HandleTexts) {
  std::vector<std::unique_ptr<QLObject>> objects;
  for (int i = 0; i < 12; ++i) objects.push_back(std::make_unique<QLObject>());
  EXPECT_EQ(FormatObjectHandle(objects[11].get()), TextValue::Of("obj12"));
  EXPECT_TRUE(FormatObjectHandle(nullptr).IsNull());
  EXPECT_EQ(ParseObjectHandle("obj12"), objects[11].get());
  EXPECT_EQ(ParseObjectHandle("obj 3"), objects[2].get());
  EXPECT_EQ(ParseObjectHandle("obj12x"), objects[11].get());
  for (const char* text : {"OBJ12", "obj", "objx", "obj0", "obj-3", "obj99", "", "12"})
    EXPECT_EQ(ParseObjectHandle(text), nullptr) << text;
  EXPECT_EQ(ParseObjectHandle(nullptr), nullptr);
}

TEST(TextValueTest, SplitAssignAppend) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a$$b", {"a", "", "b"}}, {"$a", {"", "a"}}, {"a$", {"a"}}, {"", {}}, {"abc", {"abc"}}, {"$$", {"", ""}},
  };
  for (const Case& c : cases) {
    std::vector<TextValue> pieces = TextValue::Of(c.text).Split('$');
    std::vector<std::string> texts;
    for (const TextValue& p : pieces) texts.push_back(p.Text());
    EXPECT_EQ(texts, c.pieces) << c.text;
  }
  EXPECT_TRUE(TextValue().Split('$').empty());

  TextValue value;
  EXPECT_TRUE(value.IsNull());
  value.Append(nullptr);
  EXPECT_TRUE(value.IsNull());
  value.Append("ab");
  value.Append("cd");
  EXPECT_EQ(value.Text(), "abcd");
  value.Assign(nullptr);
  EXPECT_FALSE(value.IsNull());
  EXPECT_EQ(value.Text(), "");
  TextValue copy;
  copy.CopyFrom(TextValue());
  EXPECT_TRUE(copy.IsNull());
  copy.CopyFrom(TextValue::Of("x"));
  EXPECT_EQ(copy.Text(), "x");
  copy.Release();
  EXPECT_TRUE(copy.IsNull());
}

}  // namespace

namespace {

sequence::QLObject* gHeldAtExit = nullptr;
void FreeHeldObject() { delete gHeldAtExit; }

}  // namespace

// An object freed while the program's statics are torn down (a project still
// loaded at exit) unregisters after the registry's own static has gone:
// the registry must still be there. The object is freed by a handler that
// was registered before the registry first came into use, so it runs after
// the registry's static would have been destroyed. (A suite of its own: in
// its process the registry is first used here.)
TEST(ObjectRegistryAtExit, AnObjectFreedAfterTheStaticsUnregistersSafely) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit(FreeHeldObject);
    gHeldAtExit = new sequence::QLObject;
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the object's end touched freed memory";
}
