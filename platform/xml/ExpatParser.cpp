/*
 * Connects expat's C callbacks to a C++ handler object. The handler's address travels as the
 * parser's user data, and the callbacks cast it back to forward elements, text and entity events;
 * external entity references are answered with an error instead. A parser is created for a handler
 * first and then fed the document in pieces, with the caller judging the status after each one.
 */
#include "platform/xml/ExpatParser.h"

#include <algorithm>

namespace tessaloom::xml {

namespace {

ExpatHandler& handlerOf(void* userData) { return *static_cast<ExpatHandler*>(userData); }

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char**) { handlerOf(userData).startElement(name); }
void XMLCALL onEnd(void* userData, const XML_Char* name) { handlerOf(userData).endElement(name); }
void XMLCALL onCharacters(void* userData, const XML_Char* s, int length) {
  handlerOf(userData).characters(std::string_view(s, static_cast<size_t>(length)));
}

void XMLCALL onEntityDecl(void* userData, const XML_Char* name, int, const XML_Char* value, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  // Expat passes the replacement text only for an internal entity, so a null value means an
  // external one.
  handlerOf(userData).entityDeclaration(name, value != nullptr);
}

void XMLCALL onSkippedEntity(void* userData, const XML_Char* name, int) { handlerOf(userData).skippedEntity(name); }

int XMLCALL onExternalEntityRef(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;  // never loaded
}

}  // namespace

ExpatParser createDocumentOnlyParser(ExpatHandler& handler) {
  ExpatParser parser(XML_ParserCreate(nullptr));
  if (!parser) return parser;
  // Lets the handler stop the parse and ask for the line. The pointer does not own the parser, so
  // both work only while the returned object lives.
  handler.parser_ = parser.get();
  XML_SetUserData(parser.get(), &handler);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onCharacters);
  XML_SetEntityDeclHandler(parser.get(), onEntityDecl);
  XML_SetSkippedEntityHandler(parser.get(), onSkippedEntity);
  XML_SetExternalEntityRefHandler(parser.get(), onExternalEntityRef);
  return parser;
}

void parseInPieces(XML_Parser parser, std::span<const uint8_t> document,
                   const std::function<void(XML_Status)>& afterPiece) {
  constexpr size_t kPiece = 64 * 1024;
  for (size_t offset = 0; offset < document.size();) {
    const size_t length = std::min(kPiece, document.size() - offset);
    // The last piece must be marked, or expat would wait for more input and not report an unclosed
    // element. A document of 150000 bytes goes in as 65536, 65536 and 18928.
    const bool last = offset + length == document.size();
    afterPiece(XML_Parse(parser, reinterpret_cast<const char*>(document.data() + offset), static_cast<int>(length),
                         last ? XML_TRUE : XML_FALSE));
    offset += length;
  }
}

}  // namespace tessaloom::xml
