// CXmlFile: the client's XML files (resource catalogues, version files, the
// room's reply and welcome texts) over TinyXML.
//
// Documents are UTF-8. The narrow interface takes and gives texts in the ANSI
// code page (936); the wide interface takes and gives wide texts. Element
// paths are names each followed by "/" ("Seals/seal/"), resolved from the
// document; a one-name path also finds the name below the root element.
//
// TinyXML's node types appear in the interface, but the library is linked
// into the core only: walk children with the static FirstChildElement /
// NextSiblingElement helpers below rather than TinyXML's own calls.
#pragma once

#include <string>

#include <tinyxml.h>

class CXmlFile {
 public:
  enum LoadMode { kLoadFile = 1, kLoadText = 2 };

  CXmlFile();
  virtual ~CXmlFile();  // frees the document
  CXmlFile(const CXmlFile&) = delete;
  CXmlFile& operator=(const CXmlFile&) = delete;

  // Drops the current document and starts a new empty one, then:
  //  mode 1: loads the named file; false (and an error logged) when the name
  //          is empty or the file is missing or does not parse; the document
  //          then stays empty (or holds what parsed before the error).
  //  mode 2: parses the text (an empty text gives a document holding only the
  //          declaration); true even when the text does not parse (logged).
  //  other modes: false.
  bool Load(const char* source, int mode);
  bool Load(const wchar_t* source, int mode);

  // Frees the document; no document afterwards.
  void Close();

  // Writes the document to a file (UTF-8); false when there is no document
  // or the file cannot be written (logged).
  bool Save(const char* ansiPath) const;
  bool Save(const wchar_t* path) const;

  // The document for an empty path, else the element the path leads to;
  // null when there is none.
  TiXmlNode* GetNode(const char* ansiPath) const;
  TiXmlNode* GetNode(const wchar_t* path) const;

  // Text of the node's first child (an element's text); empty when none.
  std::string GetText(const TiXmlNode* node) const;
  std::wstring GetTextW(const TiXmlNode* node) const;

  // Value of the attribute; empty when the element, the name or the
  // attribute is missing.
  std::string GetAttribute(const TiXmlNode* element, const char* ansiName) const;
  std::wstring GetAttribute(const TiXmlNode* element, const wchar_t* name) const;

  // Creates an element and links it as the parent's last child (the
  // document's when parent is null). Null when there is no document.
  TiXmlElement* AddElement(const char* ansiName, TiXmlNode* parent);
  TiXmlElement* AddElement(const wchar_t* name, TiXmlNode* parent);

  // Sets (or replaces) an attribute; nothing for a null or empty name.
  void SetAttribute(const char* ansiName, const char* ansiValue, TiXmlNode* element);
  void SetAttribute(const wchar_t* name, const wchar_t* value, TiXmlNode* element);

  // Navigation for callers: the first child element of a node (of that name
  // when a name is given) and the next sibling element.
  static TiXmlElement* FirstChildElement(const TiXmlNode* node, const wchar_t* name = nullptr);
  static TiXmlElement* NextSiblingElement(const TiXmlNode* node, const wchar_t* name = nullptr);
  static std::wstring ElementName(const TiXmlNode* node);

  // Resolves a UTF-8 path from a node (see the top of this file).
  static TiXmlNode* FindPath(const TiXmlNode* node, const std::string& utf8Path);

  TiXmlDocument* GetDocument() const { return m_document; }

 private:
  void ParsePadded(std::string bytes);
  bool LoadFileUtf8Path(const std::string& nativePath, const std::wstring& shownPath);
  TiXmlDocument* m_document = nullptr;
};

// Converts a zero-terminated text in place between the ANSI code page and
// UTF-8. False (text unchanged) when the result does not fit the buffer.
bool AnsiToUtf8InPlace(char* buffer, int bufferSize);
bool Utf8ToAnsiInPlace(char* buffer, int bufferSize);
