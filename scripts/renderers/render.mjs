// Renders one Markdown file with each JavaScript renderer configuration and prints a JSON
// object: configuration name -> HTML. Usage: RENDERERS_MODULES=dir node render.mjs file.md,
// where dir holds the node_modules that scripts/renderers.sh installs.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";

const modules = process.env.RENDERERS_MODULES;
const require = createRequire(resolve(modules, "package.json"));
// A module's export by name, whether the package resolves to its ES module or CommonJS build.
async function load(name, member = "default") {
  const mod = await import(require.resolve(name));
  return mod[member] ?? mod.default?.[member] ?? mod.default;
}

const text = readFileSync(process.argv[2], "utf8");
const MarkdownIt = await load("markdown-it");
const marked = await load("marked", "marked");
const commonmark = await load("commonmark");
const showdown = await load("showdown");
const unified = await load("unified", "unified");
const remarkParse = await load("remark-parse");
const remarkRehype = await load("remark-rehype");
const rehypeStringify = await load("rehype-stringify");
const rehypeSanitize = await load("rehype-sanitize");

// VS Code's preview: markdown-it with raw HTML on, and its link rule that also lets through
// file: and vscode: links and data:image/<subtype>; URLs
// (microsoft/vscode, extensions/markdown-language-features/src/markdownEngine.ts).
function vscodeLike() {
  const md = new MarkdownIt({ html: true, linkify: true });
  const validate = md.validateLink;
  md.validateLink = (link) =>
    validate(link) || /^file:/i.test(link) || /^vscode(-insiders)?:/i.test(link) ||
    /^data:image\/.*?;/.test(link);
  return md;
}

function commonmarkJs(safe) {
  const parsed = new commonmark.Parser().parse(text);
  return new commonmark.HtmlRenderer({ safe }).render(parsed);
}

function remark(sanitize) {
  let chain = unified().use(remarkParse).use(remarkRehype);
  if (sanitize) chain = chain.use(rehypeSanitize);
  return String(chain.use(rehypeStringify).processSync(text));
}

const out = {
  "markdown-it": new MarkdownIt().render(text),
  "markdown-it, VS Code's link rule": vscodeLike().render(text),
  marked: marked.parse(text),
  "commonmark.js": commonmarkJs(false),
  "commonmark.js, safe": commonmarkJs(true),
  showdown: new showdown.Converter().makeHtml(text),
  "remark + rehype": remark(false),
  "remark + rehype-sanitize": remark(true),
};
process.stdout.write(JSON.stringify(out));
