#!/usr/bin/env python3
"""Writes samples/library/: a small synthetic evidence library of .docx files.

Every word is made up here. The documents follow the usual shape of debate
evidence: pockets, hats and blocks above cards; each card a tag, a citation
whose author and year are bold, and a body whose read words are underlined,
emphasised or highlighted. A few analytics, a few cards repeated across files,
and sub-folders. Output is deterministic: run it again and nothing changes.

    python3 samples/make_library.py            # writes samples/library/
    python3 samples/make_library.py OUT_DIR
"""

import os
import random
import sys
import zipfile
from xml.sax.saxutils import escape

STAMP = (2024, 1, 1, 0, 0, 0)
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

TOPICS = {
    "Orbital Debris": ["orbital debris", "low orbit", "collision cascades", "satellite operators",
                       "tracking networks", "deorbit bonds"],
    "Water Markets": ["water pricing", "aquifer depletion", "municipal utilities", "drought tiers",
                      "irrigation rights", "desalination"],
    "Urban Transit": ["bus rapid transit", "congestion pricing", "fare capping", "rail subsidies",
                      "last-mile links", "transit deserts"],
    "Pollinators": ["pollinator decline", "hedgerow corridors", "pesticide buffers", "crop yields",
                    "wild bee surveys", "orchard rentals"],
    "Data Trusts": ["data trusts", "consent ledgers", "platform audits", "civic datasets",
                    "breach liability", "portability rules"],
    "Grid Storage": ["grid storage", "peak shaving", "flow batteries", "capacity markets",
                     "interconnection queues", "brownout risk"],
}

SURNAMES = ["Okafor", "Lindqvist", "Marchetti", "Haddad", "Nakamura", "Osei", "Brennan", "Duarte",
            "Kowalczyk", "Ferreira", "Abernathy", "Tanaka", "Mbeki", "Varga", "Quintero", "Ashby"]
GIVEN = ["Amara", "Jonas", "Priya", "Tobias", "Leila", "Marcus", "Ines", "Dmitri", "Hana", "Felix"]
ROLES = ["professor of public policy", "senior fellow", "research director", "associate professor "
         "of economics", "staff engineer", "former regulator", "doctoral researcher",
         "policy analyst"]
VENUES = ["Journal of Applied Governance", "Review of Infrastructure Studies", "Quarterly Policy "
          "Forum", "Institute for Civic Futures", "Annals of Resource Economics",
          "Centre for Systems Risk", "Metropolitan Affairs Review"]
MONTHS = ["January", "March", "April", "June", "September", "October", "November"]

VERBS = ["accelerates", "undermines", "reshapes", "stabilises", "threatens", "outpaces",
         "magnifies", "softens", "entrenches", "unlocks"]
OUTCOMES = ["long-term resilience", "public trust", "regional inequality", "market confidence",
            "emergency response capacity", "household costs", "investment flows",
            "the federal budget", "local autonomy", "innovation"]
CLAIMS = ["{a} {v} {o}", "without reform, {a} {v} {o}", "the evidence shows {a} {v} {o}",
          "{a} quietly {v} {o}", "every model agrees {a} {v} {o}"]
FILLER = ["Researchers tracked outcomes across several regions over a decade.",
          "The data set covers both early adopters and late movers.",
          "Critics dispute the baseline, but the trend holds under every model tested.",
          "Officials interviewed for the study described the same pattern.",
          "These findings survive controls for income, density and climate.",
          "Earlier estimates understated the effect by roughly a third.",
          "The mechanism is simple and well documented in the literature."]


def words(rng, topic):
    terms = TOPICS[topic]
    claim = rng.choice(CLAIMS).format(a=rng.choice(terms), v=rng.choice(VERBS),
                                      o=rng.choice(OUTCOMES))
    return claim[0].upper() + claim[1:]


def run(text, bold=False, underline=False, emphasis=False, highlight=False):
    props = ""
    if emphasis:
        props += '<w:rStyle w:val="Emphasis"/>'
    if bold:
        props += "<w:b/>"
    if underline:
        props += '<w:u w:val="single"/>'
    if highlight:
        props += '<w:highlight w:val="cyan"/>'
    rpr = f"<w:rPr>{props}</w:rPr>" if props else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def para(runs, style=None):
    ppr = f'<w:pPr><w:pStyle w:val="{style}"/></w:pPr>' if style else ""
    return f"<w:p>{ppr}{''.join(runs)}</w:p>"


def citation(rng):
    surname, given = rng.choice(SURNAMES), rng.choice(GIVEN)
    year = rng.randint(2009, 2024)
    quals = (f" ({given} {surname}, {rng.choice(ROLES)} at the {rng.choice(VENUES)}, "
             f"\"{rng.choice(list(TOPICS))} and the Limits of Planning,\" "
             f"{rng.choice(MONTHS)} {rng.randint(1, 28)}, {year}, accessed via the "
             f"author's archive)")
    return para([run(f"{surname} {year % 100:02d}", bold=True), run(quals)])


def body_paragraph(rng, topic):
    sentences = [words(rng, topic) + "." for _ in range(rng.randint(2, 4))]
    runs = []
    for sentence in sentences:
        kind = rng.random()
        head, _, tail = sentence.partition(" ")
        if kind < 0.35:
            runs += [run(head + " "), run(tail, underline=True, highlight=rng.random() < 0.5)]
        elif kind < 0.6:
            middle = tail.split(" ")
            cut = max(1, len(middle) // 2)
            runs += [run(head + " ", underline=True), run(" ".join(middle[:cut]), emphasis=True,
                     highlight=True), run(" " + " ".join(middle[cut:]), underline=True)]
        else:
            runs.append(run(sentence))
        runs.append(run(" " + rng.choice(FILLER) + " "))
    return para(runs)


def card(rng, topic):
    tag = words(rng, topic)
    return [para([run(tag)], "Heading4"), citation(rng)] + \
        [body_paragraph(rng, topic) for _ in range(rng.randint(1, 3))]


def analytic(rng, topic):
    return [para([run("Analytic: " + words(rng, topic).lower())], "Analytic")]


def document(rng, topic, shared_cards):
    parts = [para([run(topic + " " + rng.choice(["Affirmative", "Negative", "Toolbox"]))],
                  "Heading1")]
    for hat_no in range(rng.randint(2, 3)):
        parts.append(para([run(rng.choice(["Advantage", "Disadvantage", "Frontlines",
                                           "Answers To"]) + f" {hat_no + 1}")], "Heading2"))
        for _ in range(rng.randint(2, 4)):
            parts.append(para([run(words(rng, topic))], "Heading3"))
            for _ in range(rng.randint(3, 6)):
                parts += analytic(rng, topic) if rng.random() < 0.05 else card(rng, topic)
            if shared_cards and rng.random() < 0.3:
                parts += rng.choice(shared_cards)
    return parts


def document_xml(parts):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:document xmlns:w="{W_NS}"><w:body>{"".join(parts)}<w:sectPr/></w:body>'
            f"</w:document>")


def styles_xml():
    def heading(level, alias):
        return (f'<w:style w:type="paragraph" w:styleId="Heading{level}"><w:name w:val="heading '
                f'{level}"/><w:aliases w:val="{alias}"/><w:basedOn w:val="Normal"/><w:qFormat/>'
                f'<w:pPr><w:keepNext/><w:outlineLvl w:val="{level - 1}"/></w:pPr><w:rPr><w:b/>'
                f"</w:rPr></w:style>")
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:styles xmlns:w="{W_NS}">'
            '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>'
            "</w:style>" + heading(1, "Pocket") + heading(2, "Hat") + heading(3, "Block") +
            heading(4, "Tag") +
            '<w:style w:type="paragraph" w:customStyle="1" w:styleId="Analytic"><w:name '
            'w:val="Analytic"/><w:basedOn w:val="Heading4"/></w:style>'
            '<w:style w:type="character" w:styleId="Emphasis"><w:name w:val="Emphasis"/><w:rPr>'
            '<w:b/><w:u w:val="single"/></w:rPr></w:style></w:styles>')


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.'
    'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType='
    '"application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
    'ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType='
    '"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-'
    'officedocument.wordprocessingml.styles+xml"/></Types>')
RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://'
    'schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http:'
    '//schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target='
    '"word/document.xml"/></Relationships>')
DOC_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://'
    'schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http:'
    '//schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
    "</Relationships>")


def write_docx(path, parts):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
                           ("word/document.xml", document_xml(parts)),
                           ("word/_rels/document.xml.rels", DOC_RELS),
                           ("word/styles.xml", styles_xml())]:
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text.encode("utf-8"))


LAYOUT = [
    ("Orbital Debris Aff.docx", "Orbital Debris"),
    ("Orbital Debris Neg.docx", "Orbital Debris"),
    ("Water/Water Markets Aff.docx", "Water Markets"),
    ("Water/Water Markets Neg.docx", "Water Markets"),
    ("Transit/Urban Transit Aff.docx", "Urban Transit"),
    ("Transit/Fare Capping Frontlines.docx", "Urban Transit"),
    ("Environment/Pollinators/Pollinators Aff.docx", "Pollinators"),
    ("Environment/Pollinators/Pollinators Neg.docx", "Pollinators"),
    ("Tech/Data Trusts Toolbox.docx", "Data Trusts"),
    ("Energy/Grid Storage Aff.docx", "Grid Storage"),
    ("Energy/Grid Storage Answers.docx", "Grid Storage"),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(
        os.path.abspath(__file__)), "library")
    rng = random.Random(20240101)
    # A handful of generic cards that turn up in several files.
    shared = [card(rng, rng.choice(list(TOPICS))) for _ in range(4)]
    for rel_path, topic in LAYOUT:
        write_docx(os.path.join(out, rel_path), document(rng, topic, shared))


if __name__ == "__main__":
    main()
