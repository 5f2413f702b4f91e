/*
 * Runs small documents through the parser that createDocumentOnlyParser builds, and checks which
 * events reach the handler and that no other file is read. The parse helper feeds a whole string
 * to Expat in one call while a Recorder logs what arrives; the tests then compare the log, the
 * gathered text and the error code. A Recorder is never cleared, so a second parse needs a new
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xml/ExpatParser.h"
#include "test-support/TempDir.h"

using namespace tessaloom::xml;

namespace {

// Writes down every event; stops the parse at an element named "stop".
class Recorder final : public ExpatHandler {
 public:
  // One list for all kinds of event, told apart by prefix, so that a comparison also checks their
  // order.
  std::vector<std::string> events;
  // Kept apart from the events because Expat may deliver one run of text in several calls; joining
  // the pieces makes the result independent of the split.
  std::string text;
  XML_Size stoppedAtLine = 0;

  void startElement(const XML_Char* name) override {
    events.push_back(std::string("<") + name);
    if (std::string(name) == "stop") {
      // Read inside the callback, while the parser still stands at this start tag.
      stoppedAtLine = currentLine();
      stopParser();
    }
  }
  void endElement(const XML_Char* name) override { events.push_back(std::string("/") + name); }
  void characters(std::string_view s) override { text += s; }
  void entityDeclaration(const XML_Char* name, bool internal) override {
    events.push_back(std::string(internal ? "internal " : "external ") + name);
  }
  void skippedEntity(const XML_Char* name) override { events.push_back(std::string("skipped ") + name); }
};

struct Parse {
  bool ok;
  XML_Error error;
};

Parse parse(Recorder& recorder, const std::string& document) {
  const ExpatParser parser = createDocumentOnlyParser(recorder);
  if (!parser) throw std::bad_alloc();
  // XML_TRUE marks the buffer as the last one, so an unfinished document is an error and not a
  // wait for more.
  const bool ok =
      XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
  return {ok, XML_GetErrorCode(parser.get())};
}

}  // namespace

TEST(ExpatParser, EventsReachTheHandler) {
  Recorder recorder;
  const Parse result = parse(recorder, "<a>x &amp; &#65;<b><![CDATA[<c>]]></b></a>");
  EXPECT_TRUE(result.ok);
  // The CDATA section makes <c> plain text, so it adds no event; &#65; is the letter A.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"<a", "<b", "/b", "/a"}));
  EXPECT_EQ(recorder.text, "x & A<c>");
}

TEST(ExpatParser, NothingOutsideTheDocumentIsRead) {
  tessaloom::testing::TempDir temp;
  tessaloom::testing::writeFile(temp / "secret.txt", "SECRET");
  tessaloom::testing::writeFile(temp / "outer.dtd", "<!ENTITY leaked \"SECRET\">");
  const std::string secret = "file://" + (temp / "secret.txt").string();
  const std::string dtd = "file://" + (temp / "outer.dtd").string();

  {
    SCOPED_TRACE("external general entity");
    Recorder recorder;
    const Parse result = parse(recorder, "<!DOCTYPE a [<!ENTITY ext SYSTEM \"" + secret + "\">]><a>&ext;</a>");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, XML_ERROR_EXTERNAL_ENTITY_HANDLING);
    // The parse fails at the reference, after the start of a, so no end of a follows.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"external ext", "<a"}));
    EXPECT_EQ(recorder.text.find("SECRET"), std::string::npos);
  }
  {
    SCOPED_TRACE("external DTD subset");
    Recorder recorder;
    const Parse result = parse(recorder, "<!DOCTYPE a SYSTEM \"" + dtd + "\"><a>&leaked;</a>");
    EXPECT_TRUE(result.ok);
    // Since the DTD was not read, the undeclared entity may have been declared there; Expat
    // reports it as skipped and carries on.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"<a", "skipped leaked", "/a"}));
    EXPECT_EQ(recorder.text, "");
  }
  {
    SCOPED_TRACE("parameter entity");
    Recorder recorder;
    const Parse result = parse(recorder, "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><a>&leaked;</a>");
    EXPECT_TRUE(result.ok);
    // The unread %p; has the same effect as an unread DTD: leaked is skipped, not an error.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"external p", "<a", "skipped leaked", "/a"}));
    EXPECT_EQ(recorder.text, "");
  }
}

TEST(ExpatParser, InternalEntityDeclarationsAreReportedAsSuch) {
  Recorder recorder;
  const Parse result = parse(recorder, "<!DOCTYPE a [<!ENTITY i \"inner\"><!ENTITY e SYSTEM \"x\">]><a/>");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"internal i", "external e", "<a", "/a"}));
}

TEST(ExpatParser, AHandlerCanStopTheParse) {
  Recorder recorder;
  const Parse result = parse(recorder, "<a>\n\n<stop><after/></stop></a>");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, XML_ERROR_ABORTED);
  EXPECT_EQ(recorder.stoppedAtLine, 3u);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"<a", "<stop"}));
}
