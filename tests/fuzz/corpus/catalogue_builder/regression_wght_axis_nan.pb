name: "Fuzz Family"
designer: "Someone"
category: "SANS_SERIF"
date_added: "2020-01-01"
fonts {
  name: "Fuzz Family"
  style: "normal"
  weight: 400
  filename: "FuzzFamily[wght].ttf"
}
axes {
  tag: "wght"
  min_value: nan
  max_value: nan
}
