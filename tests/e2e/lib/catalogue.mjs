// Steps on the catalogue page of the real application, shared by the end-to-end tests.

// Searches for the family `name`, waits for its card and opens its detail dialog as a click on
// the card does. Resolves once the dialog is shown.
export async function openFamilyDialog(app, name) {
  await app.execute((family) => {
    const q = document.getElementById('q');
    q.value = family;
    q.dispatchEvent(new Event('input', { bubbles: true }));
  }, name);
  await app.waitFor((family) => [...document.querySelectorAll('.fc .nm b')].some((b) => b.textContent === family), { args: [name] });
  await app.execute((family) => [...document.querySelectorAll('.fc')].find((c) => c.querySelector('.nm b').textContent === family).querySelector('.nm').click(), name);
  await app.waitFor(() => !document.getElementById('dlg').hidden);
}
