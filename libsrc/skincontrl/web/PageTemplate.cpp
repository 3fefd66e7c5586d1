/*
 * Builds the HTML page a chat view shows and the text handed to its script. BuildPageTemplate
 * joins the style sheet, the script and the site lists into one document, whose content rule
 * admits just the script that carries the nonce. That script publishes qnvHost: apply runs a list
 * of operations and body returns the chat markup. ScriptLiteral writes a JSON array, the form
 * apply reads, as script source. The site lists feed both the content rule and the script's
 * picture check, so a change in how they match has to be made in both.
 */
#include "web/PageTemplate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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
a.qnv-spent, a.qnv-spent * { color: #999 !important; cursor: default; text-decoration: none; }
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
  var SITES = JSON.parse(document.getElementById('qnv-sites').textContent);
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

  function safeUrl(value) {
    var v = value.replace(/[\u0000-\u0020\u007f-\u009f]/g, '');
    var m = /^([a-z][a-z0-9+.\-]*):/i.exec(v);
    if (!m) return true;
    var scheme = m[1].toLowerCase();
    return scheme === 'http' || scheme === 'https' || scheme === 'file' || scheme === 'qnp' || scheme === 'qnv' ||
      scheme === 'mailto' || scheme === 'ftp';
  }

  // Pictures come only from our own resource folders and the site's own
  // servers, so that content cannot make the client fetch from elsewhere.
  function ownImage(value) {
    var u;
    try { u = new URL(value.replace(/[\u0000-\u0020\u007f-\u009f]/g, ''), document.baseURI); } catch (e) { return false; }
    var scheme = u.protocol;
    if (scheme === 'qnv:') return true;
    if (scheme === 'data:') return /^data:image\/(png|gif|jpe?g|webp|bmp)[;,]/i.test(u.href);
    if (scheme === 'file:') {
      var path;
      try { path = decodeURIComponent(u.pathname); } catch (e) { return false; }
      return SITES.folders.some(function (f) { return path.indexOf(f) === 0; });
    }
    if (scheme !== 'http:' && scheme !== 'https:') return false;
    var standard = scheme === 'https:' ? 443 : 80;
    var host = u.hostname.toLowerCase();
    var port = u.port ? Number(u.port) : standard;
    if (SITES.servers.indexOf(host + ':' + port) >= 0) return true;
    if (port !== standard) return false;
    return SITES.domains.some(function (d) { return host === d || host.slice(-d.length - 1) === '.' + d; });
  }

  // Properties that take a piece of a line out of the line's own box: to a
  // place of its own choosing over the view (position and its offsets,
  // layers, transforms, motion paths, anchors) or over the lines before it
  // (negative margins and indents). A line stays where the document puts it.
  var ESCAPING = /^(position|top|right|bottom|left|inset(-.*)?|z-index|transform(-.*)?|translate|rotate|scale|perspective(-.*)?|offset(-.*)?|anchor(-.*)?|position-.*|zoom)$/;
  function escapes(style, name) {
    if (ESCAPING.test(name)) return true;
    return /^(margin|text-indent)/.test(name) && style.getPropertyValue(name).indexOf('-') >= 0;
  }

  // A style attribute, read back as the engine understood it (escapes
  // resolved, addresses quoted, shorthands taken apart for the check),
  // without the properties that escape the line, when every address in it
  // is an own picture.
  function readStyle(node) {
    var style = node.style;
    if (/expression|javascript|vbscript|behavior|binding|@import|image-set|image\(|cross-fade|element\(/i.test(style.cssText))
      return null;
    for (var i = style.length - 1; i >= 0; --i)
      if (escapes(style, style[i])) style.removeProperty(style[i]);
    var text = style.cssText;
    var re = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)/gi, m;
    while ((m = re.exec(text)))
      if (!ownImage((m[1] || m[2] || m[3] || '').replace(/\\(.)/g, '$1'))) return null;
    return text || null;
  }

  // Lines repeat the same few style attributes and pictures: the verdicts
  // are kept by their exact text (a verdict depends on the text alone, the
  // parsing document and the allowed sites never change), so each is worked
  // out once, not once a line. Bounded: a flood of distinct values only
  // empties the memo now and then.
  function Memo(work) {
    var seen = new Map();
    return function (key, arg) {
      var v = seen.get(key);
      if (v !== undefined) return v;
      v = work(arg === undefined ? key : arg);
      if (seen.size >= 1024) seen.clear();
      seen.set(key, v);
      return v;
    };
  }
  var styleVerdict = Memo(readStyle);
  var imageVerdict = Memo(ownImage);

  function cleanStyle(node) {
    return styleVerdict(node.getAttribute('style'), node);
  }

  function keepAttribute(tag, name, value) {
    if (name === 'href') return tag === 'A' && safeUrl(value);
    if (name === 'src') return tag === 'IMG' && imageVerdict(value);
    if (name === 'target') return tag === 'A' && /^_(blank|self|top|parent)$/i.test(value);
    return ATTRS.has(name);
  }

  function clean(parent) {
    // Children and attributes are walked in place (the next sibling is
    // taken before a node is removed or unwrapped; attributes backwards).
    var next;
    for (var node = parent.firstChild; node; node = next) {
      next = node.nextSibling;
      if (node.nodeType === 3) continue;
      if (node.nodeType !== 1) { node.remove(); continue; }
      var tag = node.tagName.toUpperCase();
      if (DROP.has(tag) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml') { node.remove(); continue; }
      var attrs = node.attributes;
      for (var j = attrs.length - 1; j >= 0; --j) {
        var attr = attrs[j];
        var name = attr.name.toLowerCase();
        if (name === 'style') {
          var style = cleanStyle(node);
          if (style) node.setAttribute('style', style);
          else node.removeAttribute(attr.name);
        } else if (!keepAttribute(tag, name, attr.value)) {
          node.removeAttribute(attr.name);
        }
      }
      if (node.firstChild) clean(node);
      if (!KEEP.has(tag)) node.replaceWith.apply(node, Array.prototype.slice.call(node.childNodes));
    }
  }

  // Markup is parsed and inspected in a document of its own, without a
  // window: nothing in it loads or runs (no picture is fetched, no error
  // handler fires), whatever the page's content-security rule says. Only
  // what is left after cleaning moves into the page.
  var inert = document.implementation.createHTMLDocument('');
  // The cleaned holder itself moves into the page (one adoption a line).
  function cleaned(html) {
    var holder = inert.createElement('div');
    holder.innerHTML = html;
    clean(holder);
    return document.adoptNode(holder);
  }
  function fragment(html) {
    var holder = cleaned(html);
    var out = document.createDocumentFragment();
    while (holder.firstChild) out.appendChild(holder.firstChild);
    return out;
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
    // The owner's own style rules, as text of a style element of the head:
    // they style the lines but are no part of them.
    var own = document.getElementById('qnv-own');
    if (!own) {
      own = document.createElement('style');
      own.id = 'qnv-own';
      document.head.appendChild(own);
    }
    // Unchanged rules stay as they are: a new sheet restyles the whole page.
    var sheet = typeof options.styleSheet === 'string' ? options.styleSheet : '';
    if (own.textContent !== sheet) own.textContent = sheet;
  }

  function setBackground(colour) {
    document.body.style.backgroundColor = /^#[0-9a-f]{6}$/i.test(colour) ? colour : '';
  }

  function write(html) {
    var line = cleaned(html);
    line.className = 'w';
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
    pinned = true;
  }

  // A view that shows its last line keeps it in sight when it is resized
  // (a layout moves a pane and asks for its end, and the new size may reach
  // the page only after that request).
  var pinned = true;
  function atBottom() {
    var element = document.scrollingElement || document.body;
    return element.scrollTop + window.innerHeight >= element.scrollHeight - 4;
  }
  window.addEventListener('scroll', function () { pinned = atBottom(); });
  window.addEventListener('resize', function () { if (pinned) bottom(); });

  // Links of our own line templates that work once (the "stop auto reply",
  // "welcome", "open the chest", gift "thanks" and "draw the award" links): the click's navigation still
  // reaches the host; afterwards the link is spent and greyed, and some say
  // what was done. A behaviour of the page, so the lines themselves carry no
  // script.
  var SPENT_TEXT = { 'qnv-welcome': '\u5df2\u6b22\u8fce', 'qnv-chest': '\u5df2\u5f00\u5b9d\u7bb1',
                     'qnv-thanks': '\u5df2\u611f\u8c22', 'qnv-award': '\u5df2\u62bd\u5956' };
  doc.addEventListener('click', function (e) {
    var a = e.target && e.target.closest ? e.target.closest('a.qnv-once') : null;
    if (!a || !doc.contains(a)) return;
    setTimeout(function () {
      a.removeAttribute('href');
      a.classList.remove('qnv-once');
      a.classList.add('qnv-spent');
      for (var kind in SPENT_TEXT)
        if (a.classList.contains(kind)) a.textContent = SPENT_TEXT[kind];
    }, 0);
  }, true);

  // An invitation line's answer links (同意 / 拒绝, class "btn_request"): once
  // either is clicked the whole line goes, as the line's own script (which
  // the page does not run) would have done; the navigation still reaches the host.
  doc.addEventListener('click', function (e) {
    var a = e.target && e.target.closest ? e.target.closest('a.btn_request') : null;
    var line = a && doc.contains(a) ? a.closest('dl') : null;
    if (line) setTimeout(function () { line.style.display = 'none'; }, 0);
  }, true);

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
      else pinned = atBottom();
      return state.lines + (state.table ? state.table.rows.length : 0);
    },
    body: function () { return doc.innerHTML; }
  };
  Object.defineProperty(window, 'qnvHost', { value: Object.freeze(host) });
})();
)js";

}  // namespace

// Four 32-bit words from the operating system's generator give 16 bytes, so the nonce has 32 hex
// digits. Hex also means it can stand inside the quotes of the policy and of the script tag
// without escaping.
QByteArray NewPageNonce() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QByteArray raw(reinterpret_cast<const char*>(words), sizeof(words));
  return raw.toHex();
}

// The nonce and the style and script constants go in unescaped, so a nonce with quotes or spaces
// would break the markup. The site lists must be in the form the TrustedSites Add methods give
// them, as both the host pattern below and the script compare them as they are.
QByteArray BuildPageTemplate(const QByteArray& nonce, const TrustedSites& sites) {
  // The sources the content-security rule allows for pictures: the same
  // servers and folders as the script's own check.
  QByteArray sources = "qnv: data:";
  // The rule names the file scheme as a whole; the script's ownImage narrows it to the listed
  // folders by path prefix. With no folders the scheme is left out, and the content rule refuses
  // local pictures by itself.
  if (!sites.folders.isEmpty()) sources += " file:";
  // Keeps out characters that mean something in a policy: a space would start another source, a
  // semicolon another directive, and a double quote would end the content attribute. A name with
  // letters beyond a to z gets no source here, though the script's list still holds it.
  const QRegularExpression plainHost(QStringLiteral("^[a-z0-9.-]+$"));
  // Each domain gives four sources, because "*.site.example" does not cover "site.example" itself
  // and each form is needed for both schemes. Without a port a source stands for the scheme's
  // default one, which agrees with ownImage refusing a domain on other ports.
  for (const QString& domain : sites.domains)
    if (plainHost.match(domain).hasMatch())
      for (const char* form : {" http://", " https://", " http://*.", " https://*."})
        sources += QByteArray(form) + domain.toUtf8();
  // A server key does not say which scheme it came from, so "h:8080" is listed for http and for
  // https.
  for (const QString& server : sites.servers) {
    // Takes all but the last colon-separated part: "h:8080" gives "h". A host that itself contains
    // colons keeps them, fails the pattern and gets no source.
    const QString host = server.section(QLatin1Char(':'), 0, -2);
    if (plainHost.match(host).hasMatch())
      for (const char* scheme : {" http://", " https://"}) sources += QByteArray(scheme) + server.toUtf8();
  }
  // The script reads these lists as SITES.domains, SITES.servers and SITES.folders, so the three
  // names must stay the same on both sides. They go in whole, without the host pattern applied to
  // the sources.
  QJsonObject own;
  own.insert(QStringLiteral("domains"), QJsonArray::fromStringList(sites.domains));
  own.insert(QStringLiteral("servers"), QJsonArray::fromStringList(sites.servers));
  own.insert(QStringLiteral("folders"), QJsonArray::fromStringList(sites.folders));
  // Inside a script element of data, "</" must not end it.
  QByteArray ownJson = QJsonDocument(own).toJson(QJsonDocument::Compact);
  // In JSON a '<' can occur only inside a string, where the escape means the same character. A
  // folder "/a<b/" therefore reaches the script unchanged after JSON.parse, and no tag or comment
  // opening can appear in the element.
  ownJson.replace("<", "\\u003c");

  QByteArray page;
  // Room for the two large constants plus 1024 bytes for the rest; longer site lists merely make
  // the array grow again.
  page.reserve(sizeof(kStyleSheet) + sizeof(kScript) + 1024);
  page += "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
  // The policy must come before the style and script elements, since a meta policy governs just
  // what follows it. 'none' as the default refuses every kind of load not listed, and with the
  // nonce as the sole script source, event handler attributes and javascript links do not run.
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'nonce-";
  page += nonce;
  // Inline styles have to be allowed for the template's own sheet, for the owner's rules in the
  // qnv-own element and for the style attributes that lines keep. base-uri and form-action are
  // spelled out because they do not fall back to default-src.
  page += "'; style-src 'unsafe-inline'; img-src " + sources + "; media-src " + sources + "; font-src " + sources +
          "; base-uri 'none'; form-action 'none'\">";
  // This sheet precedes the qnv-own element that reset appends to the head, so on equal
  // specificity the owner's rules win.
  page += "<style>";
  page += kStyleSheet;
  // The script looks up both ids as soon as it is parsed, so these elements must stand before it.
  // The JSON type makes the second one plain data that is not executed and needs no nonce.
  page += "</style></head><body><div id=\"qnv-doc\"></div><script type=\"application/json\" id=\"qnv-sites\">";
  page += ownJson;
  // It must be the same value as in the policy above; otherwise the engine refuses the script and
  // qnvHost never exists.
  page += "</script><script nonce=\"";
  page += nonce;
  page += "\">";
  // The HTML parser ends the element at the first closing script tag, even inside a JavaScript
  // string or comment, so kScript must never contain one.
  page += kScript;
  page += "</script></body></html>";
  return page;
}

// Compact JSON can stand as a JavaScript expression, with quotes, backslashes and control
// characters in the markup already escaped by the writer. The two separators, U+2028 and U+2029,
// are legal in JSON strings but end a line in older JavaScript, which would cut a string literal
// in two. '<' is not escaped here, so the result is meant for script source run directly, not for
// embedding in an HTML script element.
QString ScriptLiteral(const QJsonArray& ops) {
  QString text = QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
  // The separators are rare; the search for them is cheap, the replace
  // (a string matcher over the whole text) is not.
  if (text.contains(QChar(0x2028))) text.replace(QChar(0x2028), QLatin1String("\\u2028"));
  // The escape is plain ASCII and reads back as the same character, so the script receives the
  // text unchanged and the order of the two replacements does not matter.
  if (text.contains(QChar(0x2029))) text.replace(QChar(0x2029), QLatin1String("\\u2029"));
  return text;
}

}  // namespace skin::web
