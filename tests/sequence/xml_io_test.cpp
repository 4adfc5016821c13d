// The project file's XML dialect: the writer's layout and escapes, the pull
// reader's walk, and what a damaged text does to it.
#include "sequence/xml_io.h"
#include "sequence_test_support.h"

namespace {

using namespace sequence;

// Runs the XML writer and the pull reader on small texts held in memory. The writer cases compare
// the complete output, so tabs, line ends and the short form of empty elements are part of what
// they fix. The reader works as a cursor: NextElement goes to a sibling, ChildElement goes inside,
// CloseElement leaves, and Failed tells damage from an ordinary end. The last cases feed it
// broken, deep and randomly edited texts, with a limit on the element loops so that a reader that
// stands still cannot hang the run.
TEST(XmlWriterTest, LayoutOfElementsAndAttributes) {
  {
    XmlWriter w;
    w.BeginElement("A");
    w.BeginElement("B");
    w.EndElement();
    w.EndElement();
    w.Close();
    EXPECT_EQ(w.Text(), "<A>\n\t<B/>\n</A>\n");
  }
  {
    XmlWriter w;
    w.BeginElement("A");
    w.WriteAttribute("x", "1");
    w.EndElement();
    w.Close();
    EXPECT_EQ(w.Text(), "<A x=\"1\"/>\n");
  }
  {
    XmlWriter w;
    // The declaration opens an element that stays open: P is indented by one tab below it, and
    // Close writes its end tag last.
    w.WriteDeclaration();
    w.BeginElement("P");
    w.BeginElement("C");
    w.EndElement();
    w.WriteAttribute("late", "no");  // the parent's tag is no longer open
    w.WriteIntAttribute("n", -3);
    w.BeginElement("D");
    w.WriteFloatAttribute("f", 0.1234567f);
    w.WriteBoolAttribute("b", true);
    w.WriteBoolAttribute("c", false);
    w.WriteDataAttribute("d", "abcdef", 3);
    // Null data still writes an empty attribute, e="", whereas the null string given for g leaves
    // the attribute out altogether.
    w.WriteDataAttribute("e", nullptr, 4);
    w.WriteAttribute("g", nullptr);
    w.Close();  // ends every open element
    EXPECT_EQ(w.Text(),
              "<xml version=\"1.0\" standalone=\"yes\">\n\t<P>\n\t\t<C/>\n"
              "\t\t<D f=\"0.123457\" b=\"yes\" c=\"no\" d=\"abc\" e=\"\"/>\n\t</P>\n</xml>\n");
  }
}

TEST(XmlWriterTest, EscapesOnlyWhatWouldEndAValue) {
  XmlWriter w;
  w.BeginElement("A");
  w.WriteAttribute("v", "a \"b\" <c> & d/e");
  w.WriteAttribute("plain", "x > y; 1/2");
  w.EndElement();
  EXPECT_EQ(w.Text(), "<A v=\"a &quot;b&quot; &lt;c> &amp; d/e\" plain=\"x > y; 1/2\"/>\n");
  // Names use decimal character codes instead of the named references of values: the space becomes
  // 32, "=" 61, the quote 34, "/" 47 and "&" 38.
  EXPECT_EQ(EscapeXmlName("my color=\"x\"/y&z"), "my&#32;color&#61;&#34;x&#34;&#47;y&#38;z");
  EXPECT_EQ(EscapeXmlName("plain_name"), "plain_name");
}

TEST(XmlWriterTest, UnescapeUndoesKnownReferencesOnly) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      {"&quot;&lt;&gt;&amp;&apos;", "\"<>&'"}, {"&#47;&#x2F;&#X41;", "//A"}, {"A&B", "A&B"},
      {"&unknown;", "&unknown;"},                {"&#0;&#300;", "&#0;&#300;"}, {"&", "&"},
      {"tail&amp", "tail&amp"},                  {"&amp;quot;", "&quot;"},
  };
  // Codes 0 and 300 stay as written, while 47 and hexadecimal 2F both give "/". The text is
  // decoded in one pass: "&amp;quot;" ends as "&quot;" and is not decoded again to a quote.
  for (const Case& c : cases) EXPECT_EQ(UnescapeXmlText(c.text), c.plain) << c.text;
}

TEST(XmlReaderTest, WalksElementsAndChildren) {
  XmlReader r;
  r.LoadText("<a x=\"1\"><b/></a>");
  std::string name;
  ASSERT_TRUE(r.NextElement(&name));
  EXPECT_EQ(name, "a");
  ASSERT_TRUE(r.ChildElement(&name));
  EXPECT_EQ(name, "b");
  EXPECT_FALSE(r.ChildElement(&name));  // b is empty
  // Ends b, the current element, so the next search runs among the remaining children of a and
  // meets its end tag. That is an ordinary end, not a failure.
  r.CloseElement();
  EXPECT_FALSE(r.NextElement(&name));  // at </a>
  EXPECT_FALSE(r.Failed());
}

TEST(XmlReaderTest, NextElementSkipsAnUnreadElementWhole) {
  XmlReader r;
  // The "/" and ">" inside the quoted value must not end the tag, and d uses single quotes.
  r.LoadText("<root>\n<a p=\"x/y>z\"><b><c/></b><d q='1'/></a>\n<e/>\n</root>");
  std::string name;
  ASSERT_TRUE(r.NextElement(&name));
  ASSERT_TRUE(r.ChildElement(&name));
  EXPECT_EQ(name, "a");
  // Nothing inside a was read, so the reader must pass its whole content; stopping early would
  // give b or d instead of e.
  ASSERT_TRUE(r.NextElement(&name));
  EXPECT_EQ(name, "e");
  EXPECT_FALSE(r.NextElement(&name));
  EXPECT_FALSE(r.Failed());
}

TEST(XmlReaderTest, AttributesReadTwiceFromASavedPosition) {
  XmlReader r;
  r.LoadText("<S ID=\"3\" Label=\"a &quot;q&quot; &lt;b&gt; &amp; c\" bare=yes Residues=\"MK/V\"/>");
  std::string name, value, raw;
  ASSERT_TRUE(r.NextElement(&name));
  // Saved after the element's name and before its first attribute, so restoring it makes ID the
  // next attribute again.
  XmlReader::Position at = r.SavePosition();
  std::vector<std::string> names;
  while (r.NextAttribute(&name, &value, &raw)) names.push_back(name + "=" + value);
  EXPECT_EQ(names, (std::vector<std::string>{"ID=3", "Label=a \"q\" <b> & c", "bare=yes", "Residues=MK/V"}));
  r.RestorePosition(at);
  ASSERT_TRUE(r.NextAttribute(&name, &value));
  EXPECT_EQ(name, "ID");
  ASSERT_TRUE(r.NextAttribute(&name, &value, &raw));
  // The raw form keeps the references that the decoded value has already replaced.
  EXPECT_EQ(raw, "a &quot;q&quot; &lt;b&gt; &amp; c");
}

TEST(XmlReaderTest, DeclarationsAndCommentsArePassedOver) {
  XmlReader r;
  r.LoadText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n<xml version=\"1.0\"/>");
  std::string name;
  ASSERT_TRUE(r.NextElement(&name));
  EXPECT_EQ(name, "xml");
}

TEST(XmlReaderTest, DamagedTextsStopTheReader) {
  struct Case {
    const char* text;
    int elements;  // elements found before the reader stops
  } cases[] = {
      {"   \n\t ", 0},
      {"<a x=\"1><b/>", 1},   // a value without its closing quote
      {"<a x=1 y></a>", 1},   // an attribute without "="
      {"text<a/>", 1},        // no text content: stray characters are skipped
      {"<a>/<b/></a>", 1},    // a stray "/" where an element must start
      {"<a", 1},
      {"<?xml", 0},
  };
  for (const Case& c : cases) {
    XmlReader r;
    r.LoadText(c.text);
    int found = 0;
    std::string name, value;
    while (r.NextElement(&name) || r.ChildElement(&name)) {
      found += 1;
      while (r.NextAttribute(&name, &value)) {
      }
      // No text here holds more than two elements, so going past ten means that the reader no
      // longer advances.
      if (found > 10) break;
    }
    EXPECT_EQ(found, c.elements) << c.text;
  }
  XmlReader missing;
  EXPECT_FALSE(missing.Load("/nonexistent/file.qlpj"));
  std::string name;
  EXPECT_FALSE(missing.NextElement(&name));
}

TEST(XmlReaderTest, DeepNestingIsRefusedNotOverflowed) {
  std::string text;
  for (int i = 0; i < kMaxXmlDepth + 50; ++i) text += "<a>";
  XmlReader r;
  r.LoadText(text);
  std::string name;
  ASSERT_TRUE(r.NextElement(&name));
  // Only the first element was opened; finding its end leads through all the nested ones, and so
  // past the depth limit.
  r.CloseElement();
  EXPECT_TRUE(r.Failed());
}

TEST(XmlReaderTest, ArbitraryBytesNeverReadPastTheEnd) {
  // A small deterministic fuzz over mutated project texts.
  const std::string seed =
      "<xml version=\"1.0\"><Project><Sequences><Sequence ID=\"1\" Label=\"a\"/></Sequences>"
      "<MSAs Current=\"2\"><MSA ID=\"2\"><MSAString ID=\"3\" Residues=\"M-K\"/></MSA></MSAs></Project></xml>";
  // A fixed start and unsigned arithmetic, which wraps by definition, give the same edits in each
  // run, so a failing round can be repeated.
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  const char alphabet[] = "<>/=\"' \n&;?!ab";
  for (int round = 0; round < 2000; ++round) {
    std::string text = seed;
    int edits = 1 + static_cast<int>(next() % 6);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length, which lets an insertion append; erasing therefore needs
      // its own check, and a cut at 0 leaves an empty text.
      size_t at = next() % (text.size() + 1);
      switch (next() % 3) {
        case 0: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: text.resize(at); break;
      }
    }
    XmlReader r;
    r.LoadText(text);
    std::string name, value;
    int steps = 0;
    // There is nothing to compare: a round passes when the reader comes to an end without a crash,
    // whatever it found.
    while (steps++ < 200 && (r.ChildElement(&name) || r.NextElement(&name)))
      while (r.NextAttribute(&name, &value)) {
      }
    r.CloseElement();
  }
}

}  // namespace
