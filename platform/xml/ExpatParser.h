// Expat parsers that never read anything outside the document they are given: parameter
// entities are not parsed, the external DTD subset is never loaded, and a reference to
// an external entity fails the parse. Predefined entities and character references work
// as usual. What an entity declaration or a reference to an undeclared entity means is
// the handler's call.
#pragma once

#include <expat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace tessaloom::xml {

class ExpatHandler;

struct ExpatParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using ExpatParser = std::unique_ptr<XML_ParserStruct, ExpatParserDeleter>;

// A new parser set up as above that sends its events to `handler`, which must outlive
// the parse. The document's encoding is taken from the document. Null when expat cannot
// allocate a parser.
ExpatParser createDocumentOnlyParser(ExpatHandler& handler);

// Feeds the whole document to `parser` in pieces, so that a failure found early ends the
// parse early: after each piece `afterPiece` gets XML_Parse's status and throws to stop.
void parseInPieces(XML_Parser parser, std::span<const uint8_t> document,
                   const std::function<void(XML_Status)>& afterPiece);

// Receives a parse's events.
class ExpatHandler {
 public:
  virtual void startElement(const XML_Char* name) = 0;
  virtual void endElement(const XML_Char* name) = 0;
  // Text, CDATA sections included, as UTF-8 that expat has already checked.
  virtual void characters(std::string_view text) = 0;
  // An entity declaration; `internal` when its replacement text stands in the document
  // (and could multiply the text), false for an external one, which is never read.
  virtual void entityDeclaration(const XML_Char* name, bool internal) = 0;
  // A reference to an entity whose declaration was never read (it would be in an
  // external DTD).
  virtual void skippedEntity(const XML_Char* name) = 0;

 protected:
  ExpatHandler() = default;
  ~ExpatHandler() = default;
  ExpatHandler(const ExpatHandler&) = delete;
  ExpatHandler& operator=(const ExpatHandler&) = delete;

  // Ends the parse from inside an event; XML_Parse then returns XML_STATUS_ERROR.
  void stopParser() { XML_StopParser(parser_, XML_FALSE); }
  // The line the parse has reached.
  XML_Size currentLine() const { return XML_GetCurrentLineNumber(parser_); }

 private:
  friend ExpatParser createDocumentOnlyParser(ExpatHandler& handler);
  XML_Parser parser_ = nullptr;
};

}  // namespace tessaloom::xml
