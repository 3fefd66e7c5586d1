#include "web/PageTemplate.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace skin::web {
namespace {

// A light, quiet look: the client's chat colours, a clear sans-serif face,
// thin scroll bars.
constexpr char kStyleSheet[] = R"css(
html { height: 100%; }
html.noscroll, html.noscroll body { overflow: hidden; }
body {
  margin: 0; padding: 4px 6px;
  background: #fdf5ed; color: #222;
  font: 12px/1.6 "Microsoft YaHei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif;
  word-wrap: break-word; overflow-wrap: anywhere;
  overflow-x: hidden;
}
a { color: #1a5fb4; text-decoration: none; }
a:hover { text-decoration: underline; }
img { vertical-align: middle; border: 0; max-width: 100%; }
#qnv-doc > .w { display: contents; }
#table { border-collapse: collapse; width: 100%; }
#table td { padding: 0; }
::-webkit-scrollbar { width: 8px; height: 8px; }
::-webkit-scrollbar-track { background: transparent; }
::-webkit-scrollbar-thumb { background: #c9d6e6; border-radius: 4px; }
::-webkit-scrollbar-thumb:hover { background: #a9bcd4; }
)css";

constexpr char kScript[] = R"js(
(function () {
  'use strict';
  var doc = document.getElementById('qnv-doc');
  var state = { maxRows: 0, maxLines: 0, lines: 0, table: null };

  var KEEP = new Set(['A', 'ABBR', 'B', 'BIG', 'BLOCKQUOTE', 'BR', 'CAPTION', 'CENTER', 'CITE', 'CODE',
    'COL', 'COLGROUP', 'DD', 'DIV', 'DL', 'DT', 'EM', 'FONT', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR',
    'I', 'IMG', 'LABEL', 'LI', 'MARQUEE', 'NOBR', 'OL', 'P', 'PRE', 'Q', 'S', 'SMALL', 'SPAN', 'STRIKE',
    'STRONG', 'SUB', 'SUP', 'TABLE', 'TBODY', 'TD', 'TFOOT', 'TH', 'THEAD', 'TR', 'TT', 'U', 'UL', 'WBR']);
  var DROP = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'APPLET',
    'NOSCRIPT', 'TEMPLATE', 'SVG', 'MATH', 'LINK', 'META', 'BASE', 'TITLE', 'HEAD', 'FORM', 'INPUT',
    'BUTTON', 'SELECT', 'TEXTAREA', 'OPTION', 'AUDIO', 'VIDEO', 'SOURCE', 'TRACK', 'CANVAS', 'DIALOG',
    'PORTAL', 'XMP', 'PLAINTEXT', 'NOEMBED', 'NOFRAMES']);
  var ATTRS = new Set(['title', 'align', 'valign', 'width', 'height', 'color', 'face', 'size', 'style',
    'class', 'border', 'bgcolor', 'cellpadding', 'cellspacing', 'colspan', 'rowspan', 'nowrap', 'alt',
    'dir', 'lang', 'hspace', 'vspace', 'behavior', 'direction', 'scrollamount', 'scrolldelay', 'loop']);

  function safeUrl(value, image) {
    var v = value.replace(/[\u0000-\u0020\u007f-\u009f]/g, '');
    var m = /^([a-z][a-z0-9+.\-]*):/i.exec(v);
    if (!m) return true;
    var scheme = m[1].toLowerCase();
    if (scheme === 'http' || scheme === 'https' || scheme === 'file' || scheme === 'qnp' || scheme === 'qnv')
      return true;
    if (image) return scheme === 'data' && /^data:image\/(png|gif|jpe?g|webp|bmp)[;,]/i.test(v);
    return scheme === 'mailto' || scheme === 'ftp';
  }

  function keepAttribute(tag, name, value) {
    if (name === 'href') return tag === 'A' && safeUrl(value, false);
    if (name === 'src') return tag === 'IMG' && safeUrl(value, true);
    if (name === 'target') return tag === 'A' && /^_(blank|self|top|parent)$/i.test(value);
    if (name === 'style') return !/expression|javascript|vbscript|behavior|binding|@import/i.test(value);
    return ATTRS.has(name);
  }

  function clean(parent) {
    var nodes = Array.prototype.slice.call(parent.childNodes);
    for (var i = 0; i < nodes.length; ++i) {
      var node = nodes[i];
      if (node.nodeType === 3) continue;
      if (node.nodeType !== 1) { node.remove(); continue; }
      var tag = node.tagName.toUpperCase();
      if (DROP.has(tag) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml') { node.remove(); continue; }
      var attrs = Array.prototype.slice.call(node.attributes);
      for (var j = 0; j < attrs.length; ++j) {
        var name = attrs[j].name.toLowerCase();
        if (!keepAttribute(tag, name, attrs[j].value)) node.removeAttribute(attrs[j].name);
      }
      clean(node);
      if (!KEEP.has(tag)) node.replaceWith.apply(node, Array.prototype.slice.call(node.childNodes));
    }
  }

  // Parsed into a template's content, an inert document: nothing in it
  // loads or runs until it is cleaned and moved into the page.
  var parser = document.createElement('template');
  function fragment(html) {
    parser.innerHTML = html;
    var parsed = parser.content;
    clean(parsed);
    return document.adoptNode(parsed);
  }

  function reset(options) {
    options = options || {};
    doc.textContent = '';
    state.maxRows = options.maxRows > 0 ? options.maxRows : 0;
    state.maxLines = options.maxLines > 0 ? options.maxLines : 0;
    state.lines = 0;
    state.table = null;
    if (state.maxRows > 0) {
      state.table = document.createElement('table');
      state.table.id = 'table';
      doc.appendChild(state.table);
    }
    document.documentElement.classList.toggle('noscroll', !!options.hideScrollBar);
    setBackground(options.background || '');
  }

  function setBackground(colour) {
    document.body.style.backgroundColor = /^#[0-9a-f]{6}$/i.test(colour) ? colour : '';
  }

  function write(html) {
    var line = document.createElement('div');
    line.className = 'w';
    line.appendChild(fragment(html));
    doc.appendChild(line);
    ++state.lines;
    while (state.maxLines > 0 && state.lines > state.maxLines) {
      var first = state.table ? state.table.nextSibling : doc.firstChild;
      if (!first) break;
      first.remove();
      --state.lines;
    }
  }

  function row(html) {
    if (!state.table) { write(html); return; }
    var body = document.createElement('tbody');
    var tr = document.createElement('tr');
    var td = document.createElement('td');
    var div = document.createElement('div');
    div.appendChild(fragment(html));
    td.appendChild(div);
    tr.appendChild(td);
    body.appendChild(tr);
    state.table.appendChild(body);
    while (state.table.rows.length > state.maxRows) {
      var first = state.table.rows[0];
      var section = first.parentNode;
      first.remove();
      if (section !== state.table && section.rows.length === 0) section.remove();
    }
  }

  function bottom() {
    var element = document.scrollingElement || document.body;
    element.scrollTop = element.scrollHeight;
    window.scrollBy(0, 200000);
  }

  var host = {
    apply: function (ops) {
      var scroll = 0;
      for (var i = 0; i < ops.length; ++i) {
        var op = ops[i];
        try {
          switch (op[0]) {
            case 'reset': reset(op[1]); scroll = 0; break;
            case 'write': write(String(op[1])); break;
            case 'row': row(String(op[1])); break;
            case 'bottom': scroll = 1; break;
            case 'byheight': scroll = 2; break;
            case 'noscroll': document.documentElement.classList.add('noscroll'); break;
            case 'bg': setBackground(String(op[1])); break;
          }
        } catch (e) {
          console.error('qnv: ' + op[0] + ' failed: ' + e);  // one bad line never stops the others
        }
      }
      if (scroll === 1) bottom();
      else if (scroll === 2) window.scrollBy(0, document.body.scrollHeight);
      return state.lines + (state.table ? state.table.rows.length : 0);
    },
    body: function () { return doc.innerHTML; }
  };
  Object.defineProperty(window, 'qnvHost', { value: Object.freeze(host) });
})();
)js";

}  // namespace

QByteArray NewPageNonce() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QByteArray raw(reinterpret_cast<const char*>(words), sizeof(words));
  return raw.toHex();
}

QByteArray BuildPageTemplate(const QByteArray& nonce) {
  QByteArray page;
  page.reserve(sizeof(kStyleSheet) + sizeof(kScript) + 1024);
  page += "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-";
  page += nonce;
  page +=
      "'; style-src 'unsafe-inline'; img-src http: https: data: file: qnv:; media-src http: https: file:; "
      "font-src http: https: file: data:; base-uri 'none'; form-action 'none'\">";
  page += "<style>";
  page += kStyleSheet;
  page += "</style></head><body><div id=\"qnv-doc\"></div><script nonce=\"";
  page += nonce;
  page += "\">";
  page += kScript;
  page += "</script></body></html>";
  return page;
}

QString ScriptLiteral(const QJsonArray& ops) {
  QString text = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
  text.replace(QChar(0x2028), QLatin1String("\\u2028"));
  text.replace(QChar(0x2029), QLatin1String("\\u2029"));
  return text;
}

}  // namespace skin::web
